"""Writes tests/vectors/tokens.jsonl, the token test vectors (run through
scripts/make-token-vectors.sh, which builds what this needs).

Each vector is one line: {"name","about","key","now","token","expected"}, where expected
is, verbatim, the JSON object that `tvk-token read --json --key KEY --now NOW` prints for
the token (the reading, or the error object), and always the last member. A few vectors
have more members, for what a reader does around the token: "more_keys" (further --key
files, after KEY), "now_text" (the --now argument as given, "now" then being what it
reads as, or null), "input" (the exact standard input of `read -`, whose framing gives
the token).

The tokens come from two makers:
- the real library in a JVM (TokenPrinter), with the demo key's build and with a build
  whose request key is the second fixture key. A vector of this kind keeps the token and
  instant it has in the file already, unless --fresh: tokens of the library are random
  (mask, OAEP), and a kept token lets a changed output show as a changed "expected" alone.
- this script (token_maker.py), for every error code and edge. Each of these draws from
  a generator seeded with the vector's name, so it comes out the same on every run.

Every vector is checked against what it was made to be before the file is written: a
reading must give back the fields that were encrypted and the send time that was
prefixed, an error must have the code and position intended. A change of tvk-token
that breaks one stops the run instead of landing in the file.
"""

import argparse
import base64
import hashlib
import json
import os
import random
import subprocess
import sys
import time

import token_maker as tm

DEMO_KEY = "tests/fixtures/demo_key/demo_request_key.private.pem"
SECOND_KEY = "tests/fixtures/second_key/second_request_key.private.pem"
# Key files a reader refuses: a 1024-bit key, and the demo and second keys in one file.
SMALL_KEY = "tests/fixtures/refused_keys/rsa_1024_key.pem"
TWO_KEYS = "tests/fixtures/refused_keys/two_keys.pem"
# The reference instant of the hand-made vectors: 2026-12-22T02:30:37Z.
NOW = 1797906637
HALF = 1 << 23  # half the period of the 24-bit time prefix
DAY = 86400


class Vector:
    """One vector: its inputs, and what it was made to give (`want`)."""

    def __init__(self, name, about, key, now, token, want, more_keys=None, now_text=None,
                 input_text=None):
        self.name = name
        self.about = about
        self.key = key
        self.now = now
        self.token = token  # text; its UTF-8 bytes are the token
        self.want = want
        self.more_keys = more_keys  # further --key files, in order
        self.now_text = now_text  # the --now argument, when it is not str(now)
        self.input = input_text  # standard input, when it is not the token itself

    def command(self):
        """The words after `tvk-token` that read this vector, run in the repository's root
        (a message that names a key file names it as the vector does), and its standard
        input."""
        words = ["read", "--json"]
        for key in [self.key] + (self.more_keys or []):
            words += ["--key", key]
        words += ["--now", str(self.now) if self.now_text is None else self.now_text, "-"]
        return words, (self.token if self.input is None else self.input).encode()

    def head(self):
        """The members before "expected", as the file holds them."""
        members = {"name": self.name, "about": self.about, "key": self.key}
        if self.more_keys is not None:
            members["more_keys"] = self.more_keys
        members["now"] = self.now
        if self.now_text is not None:
            members["now_text"] = self.now_text
        if self.input is not None:
            members["input"] = self.input
        members["token"] = self.token
        return json.dumps(members, ensure_ascii=True, separators=(",", ":"))


class Maker:
    def __init__(self, root):
        self.root = root
        self.vectors = []
        self.keys = {}
        for path in (DEMO_KEY, SECOND_KEY):
            self.keys[path] = tm.PublicKey.from_private_pem_file(os.path.join(root, path))
        # Another key of the demo key's length, made from a fixed seed and never committed:
        # its tokens are "another key's".
        self.other = tm.public_from_private_pem(
            tm.generate_private_pem(2048, random.Random("vectors: another 2048-bit key")))

    def add(self, name, about, key, now, token, want, **more):
        if any(v.name == name for v in self.vectors):
            raise SystemExit("make_vectors: two vectors named %s" % name)
        self.vectors.append(Vector(name, about, key, now, token, want, **more))

    # --- hand-made tokens ---------------------------------------------------------------

    def reading(self, name, about, fields=None, key=DEMO_KEY, now=NOW, sent=None,
                placed=None, **more):
        """A token that reads: `fields` (uid, content, volume text, duration, appid, all
        bytes but the duration) encrypted for `key`, sent at `sent` (default 42 s before
        `now`) and read as sent at `placed` (default `sent`). `more` as Vector takes it;
        with more_keys, want["read_by"] names the key that reads it."""
        fields = fields or {}
        f = dict(uid=b"demo-user", content=b"movie/1234", volume=b"0.700000", duration=90,
                 appid=b"net.tonvik.demo")
        f.update(fields)
        sent = now - 42 if sent is None else sent
        rng = random.Random(name)
        plaintext = tm.format_plaintext(f["uid"], f["content"], f["volume"], f["duration"],
                                        f["appid"])
        token = tm.request_token(self.keys[key], plaintext, sent, rng)
        self.add(name, about, more.pop("read_with", key), now, token, {
            "code": 0, "sent": sent if placed is None else placed, "fields": f,
            "read_by": key}, **more)

    def not_a_request(self, name, about, plaintext, position, key=DEMO_KEY):
        """A token whose plaintext (bytes) does not parse, at byte `position`."""
        rng = random.Random(name)
        token = tm.request_token(self.keys[key], plaintext, NOW - 42, rng)
        self.add(name, about, key, NOW, token, {"code": 5, "position": position})

    def inner(self, name, about, inner, code, position, key=DEMO_KEY, now=NOW, **more):
        """A token of the inner text `inner` (bytes: time prefix and encrypted text)."""
        rng = random.Random(name)
        token = tm.make_token(tm.random_mask(rng), inner)
        self.add(name, about, key, now, token, {"code": code, "position": position}, **more)

    def ciphertext(self, name, about, raw, key=DEMO_KEY, **more):
        """A token carrying the bytes `raw` as its encrypted text, which does not decrypt."""
        self.inner(name, about, tm.time_prefix(NOW).encode() + base64.b64encode(raw), 4,
                   None, key, **more)

    def demo_token(self, name):
        """The demo request as a token of the demo key, drawn for vector `name`."""
        rng = random.Random(name)
        plaintext = tm.format_plaintext(b"demo-user", b"movie/1234", b"0.700000", 90,
                                        b"net.tonvik.demo")
        return tm.request_token(self.keys[DEMO_KEY], plaintext, NOW - 42, rng)

    def edited(self, name, about, edit, position):
        """A token of the demo request with its text changed by `edit` (text -> text)."""
        token = edit(self.demo_token(name))
        self.add(name, about, DEMO_KEY, NOW, token, {"code": 2, "position": position})

    def framed(self, name, about, ending, position):
        """The demo token on standard input followed by `ending`, read by `read -`; the
        token is what its framing leaves. The demo token is cut by two characters, so that a
        character kept is still within the longest token the key reads."""
        token = self.demo_token(name)[:-2]
        framed = token + ending
        kept = framed[:-1] if framed.endswith("\n") else framed
        kept = kept[:-1] if framed.endswith("\r\n") else kept
        self.add(name, about, DEMO_KEY, NOW, kept, {"code": 2, "position": position},
                 input_text=framed)

    def before_any_token(self, name, about, code, key=DEMO_KEY, **more):
        """A command line refused before any token is read: the keys (code 3) or the
        --now argument (code 1)."""
        self.add(name, about, key, more.pop("now", NOW), self.demo_token(name),
                 {"code": code, "position": None}, **more)

    # --- tokens of the real library -----------------------------------------------------

    def real(self, name, about, key, uid, content, volume, duration, appid, read_with=None,
             want_code=0, want_position=None):
        """A token that TokenPrinter makes with `key`'s build, read with `read_with`."""
        self.add(name, about, read_with or key, None, None, {
            "code": want_code, "position": want_position, "real": {
                "made_with": key, "args": [uid, content, volume, str(duration), appid]}})


BASE64 = b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"


def non_canonical(char):
    """The base64 character one above `char` (a code), whose lowest bit is set."""
    return BASE64[BASE64.index(char) | 1:][:1]


def put(token, index, char):
    return token[:index] + char + token[index + 1:]


def fixed_plaintext_length(key_size, uid, volume, duration, appid):
    """The content that makes the plaintext exactly the longest OAEP SHA-1 takes."""
    rest = len(tm.format_plaintext(uid, b"", volume, duration, appid))
    return b"x" * (key_size - 42 - rest)


def add_hand_made(m):
    demo = m.keys[DEMO_KEY]
    second = m.keys[SECOND_KEY]
    prefix = tm.time_prefix(NOW).encode()

    # Readings.
    m.reading("read-demo-key", "the demo request, sent 42 s before the reference instant")
    m.reading("read-second-key", "a token of the second fixture key (2856 bits: 357-byte "
              "ciphertext, 476 base64 characters with no padding, a 996-character token)",
              key=SECOND_KEY)
    m.reading("read-longest-plaintext-demo-key", "the longest plaintext a 2048-bit key "
              "takes: 256 - 42 = 214 bytes",
              {"content": fixed_plaintext_length(256, b"demo-user", b"0.700000", 90,
                                                 b"net.tonvik.demo")})
    m.reading("read-longest-plaintext-second-key", "the longest plaintext the second key "
              "takes: 357 - 42 = 315 bytes",
              {"content": fixed_plaintext_length(357, b"demo-user", b"0.700000", 90,
                                                 b"net.tonvik.demo")}, key=SECOND_KEY)
    m.reading("read-empty-uid-and-content", "uid and content empty", {"uid": b"",
                                                                      "content": b""})
    m.reading("uid-escapes", "uid with control bytes, quote, backslash, slash and DEL: "
              "\\b \\t \\n \\f \\r short, the rest \\u00XX",
              {"uid": b"\x00\x01\x08\t\n\x0b\x0c\r\x1b\x1f \"\\/\x7f"})
    m.reading("uid-utf8", "uid of valid UTF-8: 2-, 3- and 4-byte sequences, U+2028 and "
              "U+FEFF, each as \\uXXXX (a surrogate pair above U+FFFF)",
              {"uid": "Zo\u00eb \u6771 \U0001F600 \u2028\ufeff".encode()})
    m.reading("uid-invalid-utf8", "uid of invalid UTF-8: a lone continuation byte, FF, a "
              "truncated sequence, an overlong one and one above U+10FFFF; each byte of "
              "a sequence that fails is one U+FFFD",
              {"uid": b"a\x80b\xffc\xe2\x80d\xc1\x81e\xf4\x90\x80\x80f\xc3"})
    m.reading("uid-modified-utf8", "uid of Java's modified UTF-8: C0 80 is U+0000, a "
              "surrogate pair in two 3-byte sequences is one character, a lone surrogate "
              "is one U+FFFD",
              {"uid": b"\xc0\x80|\xed\xa0\xbd\xed\xb8\x80|\xed\xa0\x80|\xed\xb8\x80\xed\xa0\xbd"})
    m.reading("uid-every-byte", "uid of every byte but '&' and '=' (which a uid never "
              "holds), second key for the room",
              {"uid": bytes(b for b in range(256) if b not in b"&="), "content": b"",
               "appid": b"a"},
              key=SECOND_KEY)
    m.reading("content-every-byte", "content of every byte 00 to FF, second key for the room",
              {"content": bytes(range(256)), "uid": b"u", "appid": b"a"},
              key=SECOND_KEY)
    m.reading("content-escapes-and-invalid-utf8", "content with escapes, valid and "
              "invalid UTF-8; content_hex holds the exact bytes",
              {"content": b"caf\xc3\xa9 \"q\" \\ \x1b[1m \xe0\x80\x80 \xed\xa0\x80\xed \xc3"})
    m.reading("content-ampersand-equals", "content holding '&' and '=' in every place: "
              "the first '&' ends the uid, the last three start volume, duration, appid",
              {"content": b"&a=b&&==&content=&uid=x&"})
    m.reading("content-fake-suffix", "content that looks like the last three fields: "
              "it stays content",
              {"content": b"&volume=1.000000&duration=2&appid=x"})
    for name, text, about in (
            ("volume-inf", b"inf", "volume inf: JSON volume null, volume_text \"inf\""),
            ("volume-minus-inf", b"-inf", "volume -inf: JSON volume null"),
            ("volume-nan", b"nan", "volume nan: JSON volume null"),
            ("volume-minus-nan", b"-nan", "volume -nan (glibc's %f of a negative NaN)"),
            ("volume-minus-zero", b"-0.000000", "volume -0.000000, a number"),
            ("volume-float-max", b"340282346638528859811704183484516925440.000000",
             "the largest float, as %f prints it"),
            ("volume-sixty-digits", b"9" * 60 + b".000000",
             "an integer part longer than any float's: still the %f shape, so accepted"),
            ("volume-negative", b"-1.500000", "a negative volume")):
        m.reading(name, about, {"volume": text})
    m.reading("duration-int32-max", "duration 2147483647", {"duration": 2147483647})
    m.reading("duration-int32-min", "duration -2147483648", {"duration": -2147483648})
    m.reading("duration-zero", "duration 0", {"duration": 0})
    m.reading("appid-empty", "an empty appid", {"appid": b""})
    m.reading("appid-every-allowed-character", "appid of letters, digits, '_' and '.'",
              {"appid": b"ABCXYZabcxyz0189_."})

    # The time prefix.
    wrap = (NOW >> 24) << 24  # an instant whose low 24 bits are 0
    m.reading("time-wrap-backward", "the reference instant just after a 24-bit wrap, the "
              "token sent just before it: prefix FFFFF0, placed in the previous period",
              now=wrap + 0x10, sent=wrap - 0x10)
    m.reading("time-wrap-forward", "the reference instant just before a wrap, the token "
              "sent just after it: prefix 000010, placed in the next period",
              now=wrap + 0xFFFFF0, sent=wrap + (1 << 24) + 0x10)
    m.reading("time-farthest-past", "offset -2^23: two instants are equally near, the "
              "earlier is taken", sent=NOW - HALF)
    m.reading("time-farthest-future", "offset 2^23 - 1, the latest instant placed",
              sent=NOW + HALF - 1)
    m.reading("time-far-from-now", "sent 150 days before the reference instant, beyond the "
              "97 days the prefix tells apart: read as 44 days after it", now=NOW,
              sent=NOW - 150 * DAY, placed=NOW - 150 * DAY + (1 << 24))
    m.reading("time-year-0000", "the reference instant 0000-01-01T00:01:40Z: sent_utc has "
              "year 0000", now=-62167219200 + 100, sent=-62167219200 + 58)
    m.reading("time-before-year-0000", "sent before 0000-01-01: sent_utc null, sent "
              "negative", now=-62167219200 + 10, sent=-62167219200 - 32)
    m.reading("time-year-9999", "sent 9999-12-31T23:59:59Z, the last instant with a date",
              now=253402300799, sent=253402300799)
    m.reading("time-after-year-9999", "sent 10000-01-01T00:00:00Z: sent_utc null",
              now=253402300799, sent=253402300800)
    m.reading("time-now-largest", "the largest reference instant, 2^62; sent after it",
              now=1 << 62, sent=(1 << 62) + 1000)
    m.reading("time-now-smallest", "the smallest reference instant, -2^62; sent before it",
              now=-(1 << 62), sent=-(1 << 62) - 1000)
    m.reading("time-now-zero", "reference instant 0 and a token sent before it",
              now=0, sent=-5)

    # Characters and mask (code 2).
    m.edited("char-not-hex", "a character outside 0-9 A-F: its index", lambda t: put(t, 40,
                                                                                 "g"), 40)
    m.edited("char-lower-case-in-mask", "a lower-case digit in the mask",
             lambda t: put(t, 3, "a"), 3)
    m.edited("char-lower-case-after-mask", "a lower-case digit after the mask",
             lambda t: put(t, 100, "f"), 100)
    m.edited("char-space", "a space", lambda t: put(t, 50, " "), 50)
    m.edited("char-non-ascii", "a non-ASCII character (U+00E9, bytes C3 A9, in place of two "
             "characters): the first byte's index, shown as 0xC3",
             lambda t: t[:60] + "\u00e9" + t[62:], 60)
    m.edited("char-nul", "a NUL byte, shown as 0x00", lambda t: put(t, 44, "\x00"), 44)
    m.edited("char-apostrophe", "an apostrophe, shown as 0x27", lambda t: put(t, 45, "'"), 45)
    m.edited("char-quote", "a double quote", lambda t: put(t, 46, "\""), 46)
    m.edited("char-backslash", "a backslash", lambda t: put(t, 47, "\\"), 47)
    m.edited("char-carriage-return", "a CR inside the token, shown as 0x0D",
             lambda t: put(t, 200, "\r"), 200)
    m.edited("char-del", "DEL, shown as 0x7F", lambda t: put(t, 201, "\x7f"), 201)
    m.edited("char-first-bad-wins", "the first bad character counts: the mask digit at 12 "
             "before the 'g' at 40", lambda t: put(put(t, 40, "g"), 12, "5"), 12)
    m.edited("char-before-length", "a bad character before a bad length: 30 characters "
             "with a 'g' at 5", lambda t: put(t[:30], 5, "g"), 5)
    m.edited("char-not-hex-at-mask-16", "a non-digit at mask index 16: the character "
             "message", lambda t: put(t, 16, "g"), 16)
    m.edited("mask-digit-12", "mask digit 12 is not '4'", lambda t: put(t, 12, "5"), 12)
    m.edited("mask-digit-12-lower-case", "a lower-case digit at 12: the lower-case message",
             lambda t: put(t, 12, "a"), 12)
    m.edited("mask-digit-16", "mask digit 16 is not one of 8 9 A B",
             lambda t: put(t, 16, "7"), 16)
    m.edited("mask-digit-16-c", "mask digit 16 is C", lambda t: put(t, 16, "C"), 16)
    m.edited("length-empty", "the empty token: position is its length, 0", lambda t: "", 0)
    m.edited("length-mask-only", "32 characters, the mask alone", lambda t: t[:32], 32)
    m.edited("length-43", "43 characters, odd and short: too short is what counts",
             lambda t: t[:43], 43)
    m.edited("length-odd", "an odd length: the last character has no pair",
             lambda t: t[:-1], 730)
    m.edited("length-42", "two characters short of mask and time prefix", lambda t: t[:42],
             42)
    # Longer than every key held reads (code 2), refused by the length alone: position the
    # longest the keys read.
    m.edited("length-one-past-the-key", "733 characters, one more than the demo key's tokens: "
             "position 732", lambda t: t + "0", 732)
    m.edited("length-past-the-key-before-characters", "1000 characters with a 'g' at 5: the "
             "length is checked before any character", lambda t: put(t + "A" * 268, 5, "g"), 732)

    # Time prefix (code 2): the unmasked characters must be upper-case hex digits.
    for name, bad, about in (("prefix-lower-case", b"f", "a lower-case hex digit"),
                             ("prefix-not-hex", b"G", "a letter past F"),
                             ("prefix-non-ascii", b"\xc3", "a byte above 7F, shown 0xC3"),
                             ("prefix-space", b" ", "a space")):
        m.inner(name, "time prefix character 2 unmasks to " + about + ": the pair's first "
                "index", prefix[:2] + bad + prefix[3:] + b"AAAA", 2, 36)
    m.inner("prefix-before-base64", "a bad time prefix outranks bad base64",
            prefix[:5] + b"g!AAA", 2, 42)

    # Base64 (code 2).
    text = base64.b64encode(demo.encrypt(b"uid=u&content=c&volume=0.500000&duration=1"
                                            b"&appid=a", random.Random("base64 text")))
    assert text.endswith(b"==") and len(text) == 344
    for name, inner_text, position, about in (
            ("base64-bad-character", text[:10] + b"!" + text[11:], 64,
             "'!' is not in base64's alphabet: the pair's first index"),
            ("base64-url-safe-minus", text[:11] + b"-" + text[12:], 66,
             "'-' of the URL-safe alphabet"),
            ("base64-url-safe-underscore", text[:12] + b"_" + text[13:], 68,
             "'_' of the URL-safe alphabet"),
            ("base64-non-ascii", text[:13] + b"\x80" + text[14:], 70, "a byte 80"),
            ("base64-line-break", text[:76] + b"\n" + text[76:-5] + b"AA==", 196,
             "a line break, as MIME base64 has"),
            ("base64-equals-in-middle", text[:8] + b"====" + text[12:], 60,
             "padding in the middle: the first '=' breaks"),
            ("base64-three-equals", text[:-4] + b"A===", 726, "three '=' at the end"),
            ("base64-equals-then-letter", text[:-4] + b"AA=A", 728,
             "'=' followed by a letter"),
            ("base64-equals-before-bad-length", b"A=AAA", 46,
             "a misplaced '=' is found before the length is checked"),
            ("base64-length-not-multiple-of-4", b"AAAAA", 54,
             "5 characters: position is the token's length"),
            ("base64-one-character", b"A", 46, "1 character"),
            ("base64-non-canonical-two-pad", text[:-3] + non_canonical(text[-3]) + b"==", 726,
             "a last character before '==' with unused bits set (a non-canonical ending)"),
            ("base64-non-canonical-one-pad", b"AAB=", 48,
             "a last character before '=' with unused bits set")):
        m.inner(name, about, prefix + inner_text, 2, position)

    # Decryption (code 4).
    plaintext = tm.format_plaintext(b"demo-user", b"movie/1234", b"0.700000", 90,
                                    b"net.tonvik.demo")
    m.inner("decrypt-empty-encrypted-text", "a token of mask and time prefix alone: 0 bytes",
            prefix, 4, None)
    m.ciphertext("decrypt-other-key-same-length", "encrypted for another 2048-bit key",
                 m.other.encrypt(plaintext, random.Random("other key")))
    m.inner("length-second-key-token-read-with-demo-key", "a ciphertext of the second key's "
            "length (357 bytes, a 996-character token) read with the demo key: longer than it "
            "reads", prefix + base64.b64encode(second.encrypt(plaintext,
                                                              random.Random("second key"))),
            2, 732)
    m.inner("length-one-past-the-second-key", "a 1004-character token read with the second "
            "key, whose tokens have 996", prefix + base64.b64encode(bytes(360)), 2, 996,
            key=SECOND_KEY)
    m.ciphertext("decrypt-two-bytes-long", "258 bytes, in a token as long as the demo key reads",
                 bytes(258))
    m.ciphertext("decrypt-demo-key-length", "a ciphertext of the demo key's length (256) "
                 "read with the second key", demo.encrypt(plaintext, random.Random("demo")),
                 key=SECOND_KEY)
    m.ciphertext("decrypt-one-byte-short", "255 bytes", bytes(255))
    m.ciphertext("decrypt-random-below-modulus", "random bytes whose number is below the "
                 "modulus", demo.random_ciphertext(random.Random("random")))
    m.ciphertext("decrypt-modulus", "the modulus itself: data too large for modulus",
                 demo.n.to_bytes(256, "big"))
    m.ciphertext("decrypt-all-ff", "256 bytes FF: data too large for modulus",
                 b"\xff" * 256)
    m.ciphertext("decrypt-oaep-sha256", "OAEP with SHA-256 instead of SHA-1",
                 demo.encrypt(plaintext, random.Random("sha256"), hashlib.sha256))
    m.ciphertext("decrypt-pkcs1-v15", "PKCS#1 v1.5 padding instead of OAEP",
                 demo.encrypt_pkcs1_v15(plaintext, random.Random("v1.5")))
    m.ciphertext("decrypt-no-padding", "raw RSA of the plaintext, no padding",
                 demo.raw(int.from_bytes(plaintext, "big")))

    # The plaintext (code 5): byte offsets into it.
    def request(uid=b"u", content=b"c", volume=b"0.500000", duration=b"1", appid=b"a"):
        return tm.format_plaintext(uid, content, volume, duration, appid)

    volume_at = len(b"uid=u&content=c&volume=")   # 23
    duration_at = len(b"uid=u&content=c&volume=0.500000&duration=")  # 41
    for name, plaintext, position, about in (
            ("plaintext-empty", b"", 0, "an empty plaintext"),
            ("plaintext-no-uid-label", b"xid=u&content=c&volume=0.500000&duration=1&appid=a",
             0, "not starting with uid="),
            ("plaintext-no-ampersand", b"uid=u", 5, "nothing after the uid: its end"),
            ("plaintext-uid-equals", request(uid=b"a=b"), 5, "'=' in the uid"),
            ("plaintext-uid-equals-no-ampersand", b"uid=a=b", 7,
             "'=' in a uid with no '&' after it: the missing '&' is found first"),
            ("plaintext-no-content-label",
             b"uid=u&volume=0.500000&duration=1&appid=a", 5, "no &content= after the uid"),
            ("plaintext-too-few-ampersands", b"uid=u&content=c&volume=0.500000&duration=1",
             42, "fewer than three '&' after the content's start: its end"),
            ("plaintext-volume-label", b"uid=u&content=c&volum=0.500000&duration=1&appid=a",
             16, "the third '&' from the end not followed by volume="),
            ("plaintext-duration-label",
             b"uid=u&content=c&volume=0.500000&duratio=1&appid=a", 32, "duration= missing"),
            ("plaintext-appid-label", b"uid=u&content=c&volume=0.500000&duration=1&appi=a",
             43, "appid= missing"),
            ("plaintext-trailing-ampersand", request(appid=b"a&"), 32,
             "an '&' in the appid shifts the last three: volume= missing"),
            ("plaintext-labels-before-values",
             b"uid=u&content=c&volume=0.5&duratio=1&appid=a", 27,
             "every label is checked before any value"),
            ("volume-one-decimal", request(volume=b"0.5"), 26,
             "volume 0.5: too few decimals, at its end"),
            ("volume-seven-decimals", request(volume=b"0.5000000"), volume_at + 8,
             "volume with seven decimals: at the seventh"),
            ("volume-no-point", request(volume=b"1"), volume_at + 1,
             "volume 1: no decimal point, at its end"),
            ("volume-decimal-not-digit", request(volume=b"1.0000a0"), volume_at + 6,
             "a letter among the six decimals"),
            ("volume-exponent", request(volume=b"1e5"), volume_at + 1,
             "an exponent where the point belongs"),
            ("volume-leading-zero", request(volume=b"00.500000"), volume_at,
             "a leading zero, which %f never prints"),
            ("volume-plus", request(volume=b"+0.500000"), volume_at, "a plus sign"),
            ("volume-upper-case-inf", request(volume=b"INF"), volume_at,
             "INF, which %f does not print"),
            ("volume-empty", request(volume=b""), volume_at, "an empty volume"),
            ("volume-decimal-comma", request(volume=b"0,500000"), volume_at + 1,
             "a decimal comma, as a German locale's %f prints it"),
            ("volume-minus-alone", request(volume=b"-"), volume_at + 1, "a lone minus"),
            ("duration-minus-zero", request(duration=b"-0"), duration_at,
             "-0, which %d never prints"),
            ("duration-plus", request(duration=b"+5"), duration_at, "a plus sign"),
            ("duration-leading-zero", request(duration=b"05"), duration_at, "a leading zero"),
            ("duration-above-int32", request(duration=b"2147483648"), duration_at,
             "2^31, outside the signed 32-bit range"),
            ("duration-below-int32", request(duration=b"-2147483649"), duration_at,
             "-2^31 - 1"),
            ("duration-fraction", request(duration=b"1.0"), duration_at + 1,
             "a fraction: at the point"),
            ("duration-empty", request(duration=b""), duration_at, "an empty duration"),
            ("duration-space", request(duration=b" 1"), duration_at, "a leading space"),
            ("appid-dash", request(appid=b"net.tonvik-demo"), 59,
             "'-', which an appid may not hold"),
            ("appid-space", request(appid=b"a b"), 50, "a space"),
            ("appid-non-ascii", request(appid=b"caf\xc3\xa9"), 52,
             "a byte above 7F, shown 0xC3"),
            ("appid-equals", request(appid=b"a=b"), 50, "'='"),
            # The byte that ends the digits is checked before a leading zero.
            ("volume-leading-zero-then-letter", request(volume=b"01x"), volume_at + 2,
             "01x: the byte that ends the digits is found before the leading zero"),
            ("volume-zeros-then-underscore", request(volume=b"000000_a"), volume_at + 6,
             "000000_a: the '_' that ends the digits, not the leading zero"),
            ("volume-leading-zero-no-point", request(volume=b"01"), volume_at,
             "01: the leading zero is found before the missing point"),
            ("volume-decimals-count-every-byte", request(volume=b"1.000000x"), volume_at + 8,
             "1.000000x: every byte after the point is a decimal, so 7 decimals, at the "
             "seventh"),
            ("duration-leading-zero-then-letter", request(duration=b"01x"), duration_at + 2,
             "01x: the byte that ends the digits before the leading zero"),
            ("duration-leading-zero-then-point", request(duration=b"00.5"), duration_at + 2,
             "00.5: the point that ends the digits before the leading zero")):
        m.not_a_request(name, about, plaintext, position)

    # The text forms: bytes that print alike unless the escaping tells them apart.
    m.reading("uid-surrogate-pair-and-four-byte-form", "U+1F600 as modified UTF-8's two "
              "3-byte surrogates and as its 4-byte UTF-8: one character in JSON, two byte "
              "strings in uid_hex",
              {"uid": b"\xed\xa0\xbd\xed\xb8\x80|\xf0\x9f\x98\x80"})
    m.reading("uid-four-byte-overlong", "4-byte forms below U+10000 (F0 8F BF BF, F0 80 80 "
              "80) are overlong, not U+FFFF or U+0000: each of their bytes is one U+FFFD",
              {"uid": b"\xf0\x8f\xbf\xbf|\xf0\x80\x80\x80"})
    m.reading("uid-c0-80-and-nul", "U+0000 as modified UTF-8's C0 80 and as a raw 00",
              {"uid": b"\xc0\x80|\x00"})
    m.reading("content-default-ignorable", "code points that show as nothing or as a blank "
              "(U+034F, U+115F, U+1160, U+17B4, U+180B, U+3164, U+FE00, U+FFA0, U+2800, and "
              "U+E0100 as the app sends it)",
              {"content": "\u034f\u115f\u1160\u17b4\u180b\u3164\ufe00\uffa0\u2800".encode()
               + tm.modified_utf8("\U000e0100")})

    # Standard input: one final LF or CR LF is dropped, nothing else.
    m.framed("input-final-cr-kept", "standard input ending in a CR with no LF: the CR is "
             "kept, and is the token's last character", "\r", 730)
    m.framed("input-cr-cr-lf", "standard input ending in CR CR LF: the CR LF is dropped, one "
             "CR is kept", "\r\r\n", 730)

    # Several keys.
    m.reading("keys-two-read-by-the-second", "two keys given, the token of the second: "
              "key names the second", key=SECOND_KEY, read_with=DEMO_KEY,
              more_keys=[SECOND_KEY])
    m.inner("keys-two-none-decrypts-that-many", "two keys, a ciphertext of 10 bytes: no key "
            "decrypts that many", prefix + base64.b64encode(b"100 bytes?"), 4, None,
            more_keys=[SECOND_KEY])
    m.ciphertext("keys-two-one-tried", "two keys, another key's 256-byte ciphertext: the one "
                 "key of that length is tried, the other is not",
                 m.other.encrypt(tm.format_plaintext(b"u", b"c", b"0.500000", 1, b"a"),
                                 random.Random("two keys")),
                 more_keys=[SECOND_KEY])
    m.before_any_token("keys-seventeen", "17 key files given: refused before any is read, "
                       "code 3", 3, more_keys=[DEMO_KEY] * 16)
    m.before_any_token("keys-given-twice", "one key given twice: code 3", 3,
                       more_keys=[DEMO_KEY])
    m.before_any_token("key-1024-bits", "a 1024-bit key, to which the app never encrypts: "
                       "code 3", 3, key=SMALL_KEY)
    m.before_any_token("key-file-of-two-keys", "a file holding two private keys: code 3", 3,
                       key=TWO_KEYS)

    # The --now argument: optional '-' and decimal digits, within -2^62 to 2^62.
    for name, text, about in (
            ("now-plus", "+5", "a plus sign"),
            ("now-exponent", "1e3", "an exponent"),
            ("now-hex", "0x10", "hex"),
            ("now-empty", "", "an empty value"),
            ("now-above-range", str((1 << 62) + 1), "2^62 + 1"),
            ("now-below-range", str(-(1 << 62) - 1), "-2^62 - 1")):
        m.before_any_token(name, "--now " + about + ": a usage error, code 1", 1, now=None,
                           now_text=text)
    m.reading("now-leading-zeros", "--now 007: leading zeros are taken, the instant 7",
              now=7, now_text="007")


def add_real(m):
    long_demo = fixed_plaintext_length(256, b"u", b"0.500000", 1, b"a.b").decode()
    long_second = fixed_plaintext_length(357, b"u", b"0.500000", 1, b"a.b").decode()
    for name, about, key, args, kw in (
            ("real-demo-request", "the demo request from the library",
             DEMO_KEY, ("demo-user", "movie/1234", "0.7", 90, "net.tonvik.demo"), {}),
            ("real-content-fake-appid", "content &appid=x stays content",
             DEMO_KEY, ("u", "&appid=x", "1", -5, "net.tonvik.demo"), {}),
            ("real-content-fake-fields", "content &volume=1.0&duration=9, volume -0.25, "
             "duration 2^31 - 1", DEMO_KEY,
             ("u", "&volume=1.0&duration=9", "-0.25", 2147483647, "a.b"), {}),
            ("real-empty-uid-equals-content", "empty uid, content '=', duration -2^31",
             DEMO_KEY, ("", "=", "0", -2147483648, "net.tonvik.demo"), {}),
            ("real-float-max", "content '&', the largest float",
             DEMO_KEY, ("u", "&", "3.4028235E38", 0, "x"), {}),
            ("real-infinity", "empty content, volume Infinity",
             DEMO_KEY, ("u", "", "Infinity", 1, "net.tonvik.demo"), {}),
            ("real-nan-and-unicode", "volume NaN, content with accents, CJK, quotes, "
             "backslash and ESC", DEMO_KEY,
             ("u", "caf\u00e9 \u6771 \"q\" \\ \x1b[1m", "NaN", 1, "net.tonvik.demo"), {}),
            ("real-supplementary-character", "an emoji: the library's modified UTF-8 gives "
             "two 3-byte surrogates, read as one character", DEMO_KEY,
             ("Zo\u00eb", "\U0001F600 ok", "-0", 1, "net.tonvik.demo"), {}),
            ("real-smallest-float", "volume 1.4E-45 prints 0.000000",
             DEMO_KEY, ("u", "c", "1.4E-45", 1, "a.b"), {}),
            ("real-longest-plaintext", "214 bytes of plaintext, the most a 2048-bit key takes",
             DEMO_KEY, ("u", long_demo, "0.5", 1, "a.b"), {}),
            ("real-appid-refused", "the library sends any appid; the reader refuses a '-'",
             DEMO_KEY, ("u", "c", "0.5", 1, "net.tonvik-demo"),
             {"want_code": 5, "want_position": 59}),
            ("real-second-key", "a token of the library built with the second key",
             SECOND_KEY, ("u", "c", "0.5", 1, "a.b"), {}),
            ("real-second-key-longest-plaintext", "315 bytes of plaintext under the second "
             "key", SECOND_KEY, ("u", long_second, "0.5", 1, "a.b"), {}),
            ("real-second-key-read-with-demo-key", "the second key's token, read with the "
             "demo key: longer than it reads", SECOND_KEY,
             ("u", "c", "0.5", 1, "a.b"), {"read_with": DEMO_KEY, "want_code": 2,
                                            "want_position": 732}),
            ("real-demo-token-read-with-second-key", "a demo token read with the second key",
             DEMO_KEY, ("u", "c", "0.5", 1, "a.b"), {"read_with": SECOND_KEY,
                                                       "want_code": 4})):
        m.real(name, about, key, *args, **kw)


def run_printer(args, real, library_dirs):
    """One token from TokenPrinter with the build of real["made_with"]."""
    if not (args.java and args.classpath and library_dirs[real["made_with"]]):
        raise SystemExit("make_vectors: a new token of the library needs --java, --classpath "
                         "and both library folders: run bash scripts/make-token-vectors.sh")
    run = tm.run_token_printer(args.java, args.classpath, library_dirs[real["made_with"]], 1,
                               real["args"])
    if run.returncode != 0 or b"WARNING" in run.stderr:
        raise SystemExit("make_vectors: TokenPrinter failed: %s" % run.stderr.decode())
    return run.stdout.decode().strip()


def read_json(args, vector):
    words, stdin = vector.command()
    run = subprocess.run(args.launcher + [os.path.abspath(args.tool)] + words, input=stdin,
                         capture_output=True, cwd=args.root)
    text = run.stdout.decode("ascii")
    if not text.endswith("\n") or text.count("\n") != 1:
        raise SystemExit("make_vectors: %s: tvk-token printed %r" % (vector.name, text))
    return run.returncode, text[:-1]


def java_fields(real):
    """What the library puts into the plaintext for TokenPrinter's arguments."""
    uid, content, volume, duration, appid = real["args"]
    return {"uid": tm.modified_utf8(uid), "content": tm.modified_utf8(content),
            "volume": tm.percent_f(tm.float32(float(volume))).encode(),
            "duration": int(duration), "appid": tm.modified_utf8(appid)}


def check(vector, status, text, root, window=None):
    """Refuses a vector whose reading is not what it was made to be."""
    got = json.loads(text)
    want = vector.want
    problems = []
    if status != want["code"]:
        problems.append("exit status %d, not %d" % (status, want["code"]))
    if want["code"] != 0:
        if got.get("code") != want["code"] or ("position" in want and
                                               got.get("position") != want["position"]):
            problems.append("code/position %s/%s, made for %s/%s" % (
                got.get("code"), got.get("position"), want["code"], want.get("position")))
    else:
        request = got.get("request") or {}
        fields = want["fields"]
        token = vector.token.encode()
        expect = {
            "content_hex": fields["content"].hex().upper(),
            "volume_text": fields["volume"].decode(),
            "duration": fields["duration"],
            "appid": fields["appid"].decode(),
            "uid_hex": fields["uid"].hex().upper(),
        }
        for member, value in expect.items():
            if request.get(member) != value:
                problems.append("%s %r, made with %r" % (member, request.get(member), value))
        with open(os.path.join(root, want.get("read_by") or vector.key), "rb") as f:
            key_id = tm.key_id(f.read())
        if got.get("key") != key_id:
            problems.append("key %s, not %s" % (got.get("key"), key_id))
        encrypted = got.get("encrypted_text", "")
        if got.get("token_id") != "sha256:" + hashlib.sha256(encrypted.encode()).hexdigest():
            problems.append("token_id is not the SHA-256 of the encrypted text")
        if got.get("mask") != vector.token[:32] or got.get("token_chars") != len(token):
            problems.append("mask or token_chars")
        if window is None:
            if got.get("sent") != want["sent"]:
                problems.append("sent %s, prefixed %s" % (got.get("sent"), want["sent"]))
        elif not window[0] <= got.get("sent", 0) <= window[1]:
            problems.append("sent %s, outside the printer's run %s" % (got.get("sent"), window))
    if problems:
        raise SystemExit("make_vectors: %s is not what it was made to be: %s\n  %s" % (
            vector.name, "; ".join(problems), text))


def compare(path, vectors, lines):
    """Names each vector that the file lacks, holds besides, or holds otherwise."""
    with open(path, encoding="ascii") as f:
        old = {json.loads(line)["name"]: line for line in f}
    new = {v.name: line for v, line in zip(vectors, lines)}
    changed = [n for n in new if old.get(n) != new[n]] + [n for n in old if n not in new]
    for name in changed:
        print("make_vectors: vector %s: the file holds %s\n  regenerated: %s" % (
            name, (old.get(name) or "nothing\n").rstrip(), (new.get(name) or "nothing").rstrip()))
    if changed or list(old) != list(new):
        print("make_vectors: %s is not what make_vectors.py makes (%d vectors differ%s); "
              "regenerate it: bash scripts/make-token-vectors.sh" % (
                  os.path.basename(path), len(changed), "" if changed else ", in order"))
        return 1
    print("make_vectors: %d vectors, the file is what make_vectors.py makes" % len(lines))
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True, help="the repository")
    parser.add_argument("--tool", required=True, help="tvk-token")
    parser.add_argument("--launcher", action="append", default=[],
                        help="a word to start the tool with (a cross build's emulator)")
    parser.add_argument("--java", help="the JVM, for new tokens of the library")
    parser.add_argument("--classpath", help="TokenPrinter's class path")
    parser.add_argument("--demo-library-dir", help="the library built with the demo key")
    parser.add_argument("--second-library-dir",
                        help="the library built with the second fixture key")
    parser.add_argument("--fresh", action="store_true",
                        help="new tokens from the library, even where the file has some")
    parser.add_argument("--output", help="default: tests/vectors/tokens.jsonl")
    parser.add_argument("--check", action="store_true",
                        help="write nothing; name each vector of the file that this would "
                        "change, and fail if there is one")
    args = parser.parse_args()
    output = args.output or os.path.join(args.root, "tests/vectors/tokens.jsonl")

    kept = {}
    if os.path.exists(output) and not args.fresh:
        with open(output, encoding="ascii") as f:
            for line in f:
                v = json.loads(line)
                kept[v["name"]] = v

    m = Maker(args.root)
    add_hand_made(m)
    add_real(m)

    library_dirs = {DEMO_KEY: args.demo_library_dir, SECOND_KEY: args.second_library_dir}
    lines = []
    for vector in m.vectors:
        window = None
        real = vector.want.get("real")
        if real:
            vector.want["fields"] = java_fields(real)
            old = kept.get(vector.name)
            if old and old["key"] == vector.key:
                vector.token, vector.now = old["token"], old["now"]
                window = (-(1 << 62), 1 << 62)  # checked when it was made
            else:
                start = int(time.time())
                vector.token = run_printer(args, real, library_dirs)
                vector.now = int(time.time())
                window = (start, vector.now)
        status, text = read_json(args, vector)
        check(vector, status, text, args.root, window)
        head = vector.head()
        lines.append(head[:-1] + ',"expected":' + text + "}\n")

    if args.check:
        return compare(output, m.vectors, lines)
    with open(output, "w", encoding="ascii") as f:
        f.writelines(lines)
    print("make_vectors: %d vectors in %s (%d tokens of the library kept, --fresh for new "
          "ones)" % (len(lines), os.path.relpath(output, args.root),
                     sum(1 for v in m.vectors if v.want.get("real") and v.name in kept)))


if __name__ == "__main__":
    sys.exit(main())

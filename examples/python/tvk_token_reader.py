#!/usr/bin/env python3
"""Reads request tokens, one a line of standard input, and writes one JSON object a line,
as `tvk-token stream --json` does. Written from docs/request-tokens.md, "Reading tokens in
another language", whose steps it follows in order.

  python3 tvk_token_reader.py --key PRIVATE.pem [--key PRIVATE.pem]... [--now UNIX_SECONDS]

Needs the standard library and python3-cryptography.
"""

import argparse
import base64
import errno
import hashlib
import os
import re
import sys
import time

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding, rsa

MAX_KEYS = 16
MIN_KEY_BITS = 2048  # the app refuses a shorter request key, so no token is encrypted to one
LIMIT = 1 << 62  # the reference instant's range
PERIOD = 1 << 24  # the time prefix's
HEX = b"0123456789ABCDEF"
BASE64 = b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
OAEP = padding.OAEP(mgf=padding.MGF1(algorithm=hashes.SHA1()), algorithm=hashes.SHA1(),
                    label=None)


class StreamFailed(Exception):
    """Standard input or output that failed: the run stops with its one line, status 1."""


class Refused(Exception):
    """A token that does not read: the error object's code, message and position."""

    def __init__(self, code, message, position=None):
        super().__init__(message)
        self.code = code
        self.message = message
        self.position = position


def show(byte):
    """A byte as a message names it."""
    return "'%c'" % byte if 0x20 <= byte <= 0x7E and byte != 0x27 else "0x%02X" % byte


def malformed(message, position):
    return Refused(2, "malformed token: " + message, position)


def not_a_request(message, position):
    return Refused(5, "plaintext does not parse: " + message, position)


# --- JSON -------------------------------------------------------------------------------

SHORT_ESCAPES = {0x22: '\\"', 0x5C: "\\\\", 0x08: "\\b", 0x09: "\\t", 0x0A: "\\n",
                 0x0C: "\\f", 0x0D: "\\r"}


def sequence(data, i):
    """The character of the multi-byte sequence at data[i] and its length, or (None, 0)."""
    lead = data[i] if i < len(data) else 0
    if lead == 0xC0 and data[i + 1:i + 2] == b"\x80":
        return 0, 2  # modified UTF-8's U+0000
    for first, last, length, least in ((0xC2, 0xDF, 2, 0x80), (0xE0, 0xEF, 3, 0x800),
                                       (0xF0, 0xF4, 4, 0x10000)):
        if first <= lead <= last:
            break
    else:
        return None, 0
    tail = data[i + 1:i + length]
    if len(tail) != length - 1 or any(not 0x80 <= b <= 0xBF for b in tail):
        return None, 0
    value = lead & (0x7F >> length)
    for b in tail:
        value = value << 6 | (b & 0x3F)
    if not least <= value <= 0x10FFFF:
        return None, 0
    return value, length


def characters(data):
    """The characters of uid or content bytes, read as modified UTF-8 and UTF-8 alike."""
    i = 0
    while i < len(data):
        if data[i] < 0x80:
            yield data[i]
            i += 1
            continue
        value, length = sequence(data, i)
        if value is None:
            yield 0xFFFD
            i += 1
        elif length == 3 and 0xD800 <= value <= 0xDFFF:
            low, low_length = sequence(data, i + 3)
            if value <= 0xDBFF and low_length == 3 and 0xDC00 <= low <= 0xDFFF:
                yield 0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00)
                i += 6
            else:
                yield 0xFFFD
                i += 3
        else:
            yield value
            i += length


def json_string(data):
    """bytes (or ASCII text) as a pure-ASCII JSON string."""
    if isinstance(data, str):
        data = data.encode("ascii")
    out = []
    for c in characters(data):
        if c in SHORT_ESCAPES:
            out.append(SHORT_ESCAPES[c])
        elif c < 0x20 or c == 0x7F:
            out.append("\\u%04X" % c)
        elif c < 0x80:
            out.append(chr(c))
        elif c > 0xFFFF:
            c -= 0x10000
            out.append("\\u%04X\\u%04X" % (0xD800 + (c >> 10), 0xDC00 + (c & 0x3FF)))
        else:
            out.append("\\u%04X" % c)
    return '"' + "".join(out) + '"'


def utc_text(t):
    """`t` as YYYY-MM-DDThh:mm:ssZ (proleptic Gregorian), None outside years 0000-9999."""
    if not -62167219200 <= t <= 253402300799:
        return None
    days, seconds = divmod(t, 86400)
    # Days since 1970-01-01 to a civil date, in 400-year eras that start on March 1.
    z = days + 719468
    era = z // 146097
    day_of_era = z - era * 146097
    year_of_era = (day_of_era - day_of_era // 1460 + day_of_era // 36524
                   - day_of_era // 146096) // 365
    day_of_year = day_of_era - (365 * year_of_era + year_of_era // 4 - year_of_era // 100)
    m = (5 * day_of_year + 2) // 153
    day = day_of_year - (153 * m + 2) // 5 + 1
    month = m + 3 if m < 10 else m - 9
    year = year_of_era + era * 400 + (1 if month <= 2 else 0)
    return "%04d-%02d-%02dT%02d:%02d:%02dZ" % (year, month, day, seconds // 3600,
                                               seconds // 60 % 60, seconds % 60)


def error_object(error, line=None):
    head = '{"line":%d,' % line if line is not None else "{"
    position = "null" if error.position is None else str(error.position)
    return '%s"status":"error","code":%d,"message":%s,"position":%s}' % (
        head, error.code, json_string(error.message), position)


# --- keys -------------------------------------------------------------------------------

class Key:
    def __init__(self, private):
        self.private = private
        self.modulus = private.public_key().public_numbers().n
        self.size = (self.modulus.bit_length() + 7) // 8  # bytes of a ciphertext
        der = private.public_key().public_bytes(serialization.Encoding.DER,
                                                serialization.PublicFormat.SubjectPublicKeyInfo)
        self.id = "sha256:" + hashlib.sha256(der).hexdigest()

    def decrypt(self, ciphertext):
        try:
            return self.private.decrypt(ciphertext, OAEP)
        except ValueError:
            return None


def load_keys(paths):
    keys = []
    for path in paths:
        try:
            with open(path, "rb") as f:
                pem = f.read()
        except OSError as e:
            raise Refused(3, 'cannot load key: cannot open key file "%s": %s' % (
                path, e.strerror))
        blocks = sum(1 for line in pem.splitlines() if line.startswith(b"-----BEGIN "))
        if blocks != 1:
            raise Refused(3, 'cannot load key: key file "%s": holds %d PEM blocks, not one key'
                          % (path, blocks))
        try:
            private = serialization.load_pem_private_key(pem, password=None)
        except (ValueError, TypeError):
            raise Refused(3, 'cannot load key: key file "%s": not an unencrypted PEM private '
                          "key" % path)
        if not isinstance(private, rsa.RSAPrivateKey):
            raise Refused(3, 'cannot load key: key file "%s": not an RSA key' % path)
        if private.key_size < MIN_KEY_BITS:
            raise Refused(3, 'cannot load key: key file "%s": the RSA key has %d bits, fewer '
                          "than %d" % (path, private.key_size, MIN_KEY_BITS))
        key = Key(private)
        if any(k.id == key.id for k in keys):
            raise Refused(3, 'cannot load key: key file "%s": the same key as one held '
                          "already (%s)" % (path, key.id))
        keys.append(key)
    return keys


# --- the steps --------------------------------------------------------------------------

def longest_token(keys):
    """The most characters a token of the keys has: mask, time prefix and the padded base64
    of the longest ciphertext, twice."""
    return max(44 + 2 * (4 * ((k.size + 2) // 3)) for k in keys)


def too_long(length, keys):
    """The refusal of a token longer than the keys read, by its length alone."""
    held = "the key held reads" if len(keys) == 1 else "the %d keys held read" % len(keys)
    longest = longest_token(keys)
    return malformed("token of %d characters; %s tokens of at most %d" % (length, held, longest),
                     longest)


def check_characters(token):
    for i, c in enumerate(token):
        if 0x61 <= c <= 0x66:
            raise malformed("character %d is '%c', a lower-case digit; tokens use only 0-9 "
                            "and A-F" % (i, c), i)
        if c not in HEX:
            raise malformed("character %d is %s, not one of 0-9 and A-F" % (i, show(c)), i)
        if i == 12 and c != ord("4"):
            raise malformed("character 12 is '%c'; the mask has '4' there" % c, 12)
        if i == 16 and c not in b"89AB":
            raise malformed("character 16 is '%c'; the mask has '8', '9', 'A' or 'B' there"
                            % c, 16)
    n = len(token)
    if n < 44:
        raise malformed("token has %d characters; at least 44 are needed (32 mask digits, "
                        "12 for the time prefix)" % n, n)
    if n % 2:
        raise malformed("token has an odd number of characters (%d); character %d has no "
                        "pair" % (n, n - 1), n - 1)


def inner_text(token):
    """Unscrambles the digits after the mask and unmasks their pairs."""
    mask = token[:32]
    values = [(HEX.index(mask[(7 * p) % 32]) - HEX.index(d)) % 16
              for p, d in enumerate(token[32:])]
    return bytes((values[2 * j] * 16 + values[2 * j + 1]) ^ mask[j % 32]
                 for j in range(len(values) // 2))


def send_time(inner, now):
    for j in range(6):
        if inner[j] not in HEX:
            raise malformed("time prefix character %d (token characters %d-%d) unmasks to %s, "
                            "not an upper-case hex digit" % (j, 32 + 2 * j, 33 + 2 * j,
                                                             show(inner[j])), 32 + 2 * j)
    prefix = int(inner[:6], 16)
    return now + (prefix - now + PERIOD // 2) % PERIOD - PERIOD // 2


def decode_base64(text):
    n = len(text)

    def breaks(i):
        return malformed("encrypted text character %d (token characters %d-%d) unmasks to %s, "
                         "which breaks base64" % (i, 44 + 2 * i, 45 + 2 * i, show(text[i])),
                         44 + 2 * i)

    for i, c in enumerate(text):
        if c not in BASE64 and not (c == 0x3D and (i == n - 1 or (i == n - 2 and
                                                                  text[n - 1] == 0x3D))):
            raise breaks(i)
    if n % 4:
        raise malformed("encrypted text has %d characters, not a multiple of 4 as base64 "
                        "needs" % n, 44 + 2 * n)
    pads = n - len(text.rstrip(b"="))
    if pads and BASE64.index(text[n - pads - 1]) & (0x0F if pads == 2 else 0x03):
        raise breaks(n - pads - 1)
    return base64.b64decode(text)


def decrypt(ciphertext, keys):
    size = len(ciphertext)
    if len(keys) == 1:
        key = keys[0]
        if size != key.size:
            raise Refused(4, "does not decrypt: encrypted text holds %d bytes; this key "
                          "decrypts exactly %d" % (size, key.size))
        plaintext = key.decrypt(ciphertext)
        if plaintext is None:
            too_large = int.from_bytes(ciphertext, "big") >= key.modulus
            raise Refused(4, "does not decrypt: encrypted text does not decrypt with this key "
                          "(RSA OAEP SHA-1): " + ("data too large for modulus" if too_large
                                                  else "oaep decoding error"))
        return key, plaintext
    tried = [k for k in keys if k.size == size]
    if not tried:
        raise Refused(4, "does not decrypt: encrypted text holds %d bytes; none of the %d keys "
                      "decrypts that many" % (size, len(keys)))
    for key in tried:
        plaintext = key.decrypt(ciphertext)
        if plaintext is not None:
            return key, plaintext
    message = "does not decrypt: encrypted text does not decrypt with %s (RSA OAEP SHA-1)" % (
        "the 1 key tried" if len(tried) == 1 else "any of the %d keys tried" % len(tried))
    others = len(keys) - len(tried)
    if others:
        message += ("; 1 key for texts of another length was not tried" if others == 1 else
                    "; %d keys for texts of another length were not tried" % others)
    raise Refused(4, message)


def is_digit(b):
    return 0x30 <= b <= 0x39


def parse_volume(v, at):
    if v in (b"inf", b"-inf", b"nan", b"-nan"):
        return v

    def not_a_number(i):
        return not_a_request("volume is not a number printed with six decimals (plaintext "
                             "byte %d)" % (at + i), at + i)

    i = 1 if v[:1] == b"-" else 0
    j = i
    while j < len(v) and is_digit(v[j]):
        j += 1
    # No digit, then the byte that ends them, then a leading zero, then the missing point.
    if j == i or (j < len(v) and v[j] != 0x2E):
        raise not_a_number(j)
    if v[i] == 0x30 and j - i > 1:
        raise not_a_number(i)
    if j == len(v):
        raise not_a_request("volume has no decimal point (plaintext byte %d)" % (at + j), at + j)
    decimals = v[j + 1:]
    for k, b in enumerate(decimals[:6]):
        if not is_digit(b):
            p = at + j + 1 + k
            raise not_a_request("volume decimal is not a digit (plaintext byte %d)" % p, p)
    if len(decimals) != 6:
        p = at + j + 7 if len(decimals) > 6 else at + len(v)
        raise not_a_request("volume has %d decimals, not six (plaintext byte %d)" % (
            len(decimals), p), p)
    return v


def parse_duration(d, at):
    def not_an_integer(i):
        return not_a_request("duration is not a decimal integer (plaintext byte %d)" % (at + i),
                             at + i)

    i = 1 if d[:1] == b"-" else 0
    j = i
    while j < len(d) and is_digit(d[j]):
        j += 1
    # No digit, then a byte after the digits, then a leading zero.
    if j == i or j < len(d):
        raise not_an_integer(j)
    if d[i] == 0x30 and j - i > 1:
        raise not_an_integer(i)
    if d == b"-0":
        raise not_a_request('duration is "-0", which %%d never prints (plaintext byte %d)' % at,
                            at)
    value = int(d)
    if not -(1 << 31) <= value < 1 << 31:
        raise not_a_request("duration is outside the signed 32-bit range (plaintext byte %d)"
                            % at, at)
    return value


def parse_plaintext(p):
    if not p.startswith(b"uid="):
        raise not_a_request('plaintext does not start with "uid="', 0)
    u = p.find(b"&", 4)
    if u < 0:
        raise not_a_request("plaintext has no '&' after the uid (plaintext byte %d)" % len(p),
                            len(p))
    uid = p[4:u]
    if b"=" in uid:
        i = 4 + uid.index(b"=")
        raise not_a_request("uid holds '=' (plaintext byte %d)" % i, i)
    if not p.startswith(b"&content=", u):
        raise not_a_request('expected "&content=" after the uid (plaintext byte %d)' % u, u)
    start = u + 9
    ands = [i for i in range(start, len(p)) if p[i] == 0x26]
    if len(ands) < 3:
        raise not_a_request("plaintext has too few '&' after the content's start for volume, "
                            "duration and appid (plaintext byte %d)" % len(p), len(p))
    a1, a2, a3 = ands[-3:]
    for at, label in ((a1, "volume="), (a2, "duration="), (a3, "appid=")):
        if not p.startswith(label.encode(), at + 1):
            raise not_a_request('expected "%s" after the \'&\' (plaintext byte %d); fields must '
                                "end in volume, duration and appid" % (label, at + 1), at + 1)
    volume = parse_volume(p[a1 + 8:a2], a1 + 8)
    duration = parse_duration(p[a2 + 10:a3], a2 + 10)
    appid = p[a3 + 7:]
    for k, b in enumerate(appid):
        if not (is_digit(b) or 0x41 <= b <= 0x5A or 0x61 <= b <= 0x7A or b in b"_."):
            raise not_a_request("appid holds %s, not a letter, digit, '_' or '.' (plaintext "
                                "byte %d)" % (show(b), a3 + 7 + k), a3 + 7 + k)
    return {"uid": uid, "content": p[start:a1], "volume": volume, "duration": duration,
            "appid": appid}


def read_token(token, keys, now):
    """The reading of `token` (bytes) as a JSON object's text; raises Refused."""
    if len(token) > longest_token(keys):
        raise too_long(len(token), keys)
    check_characters(token)
    inner = inner_text(token)
    sent = send_time(inner, now)
    text = inner[6:]
    key, plaintext = decrypt(decode_base64(text), keys)
    r = parse_plaintext(plaintext)
    utc = utc_text(sent)
    volume = r["volume"]
    return (
        '{"token_chars":%d,"mask":%s,"time_prefix":%s,"sent":%d,"sent_utc":%s,"now":%d,'
        '"offset":%d,"encrypted_text":%s,"token_id":"sha256:%s","key":"%s","decrypted":true,'
        '"request":{"uid":%s,"uid_hex":"%s","content":%s,"content_hex":"%s","volume":%s,'
        '"volume_text":%s,"duration":%d,"appid":%s}}' % (
            len(token), json_string(token[:32]), json_string(inner[:6]), sent,
            "null" if utc is None else '"%s"' % utc, now, sent - now, json_string(text),
            hashlib.sha256(text).hexdigest(), key.id, json_string(r["uid"]),
            r["uid"].hex().upper(), json_string(r["content"]), r["content"].hex().upper(),
            "null" if volume.lstrip(b"-") in (b"inf", b"nan") else volume.decode(),
            json_string(volume), r["duration"], json_string(r["appid"])))


# --- the stream -------------------------------------------------------------------------

def read_line(stream, most):
    try:
        return stream.readline(most)
    except OSError as e:
        raise StreamFailed("cannot read standard input: " + os.strerror(e.errno))


def lines(stream, limit):
    """Each line without its LF (or CR LF), or None for one longer than `limit` bytes, with
    its length. A long line is counted, not kept."""
    while True:
        line = read_line(stream, limit + 2)
        if not line:
            return
        ended = line.endswith(b"\n")
        if ended or len(line) < limit + 2:
            if ended:
                line = line[:-2] if line.endswith(b"\r\n") else line[:-1]
            yield (line if len(line) <= limit else None), len(line)
            continue
        length, last = len(line), line[-1:]
        while True:
            more = read_line(stream, 1 << 16)
            if not more:
                break
            before = more[-2:-1] if len(more) > 1 else last
            length, last = length + len(more), more[-1:]
            if last == b"\n":
                length -= 2 if before == b"\r" else 1
                break
        yield None, length


def main():
    parser = argparse.ArgumentParser(description="Reads request tokens, one a line.")
    parser.error = lambda message: usage(message)
    parser.add_argument("--key", action="append", required=True, metavar="PRIVATE.pem")
    parser.add_argument("--now", metavar="UNIX_SECONDS",
                        help="the reference instant (default: the clock at each line)")
    args = parser.parse_args()
    now = None
    if args.now is not None:
        # An optional '-' and decimal digits, leading zeros taken: no '+', space or '_'.
        now = int(args.now) if re.fullmatch(r"-?[0-9]+", args.now, re.ASCII) else LIMIT + 1
        if not -LIMIT <= now <= LIMIT:
            usage('--now "%s" is not a whole number of seconds within +-2^62' % args.now)
    try:
        if len(args.key) > MAX_KEYS:  # refused before any key is read, as a key (code 3)
            raise Refused(3, "cannot load key: %d key files given; at most %d" % (
                len(args.key), MAX_KEYS))
        keys = load_keys(args.key)
    except Refused as error:
        print("tvk_token_reader: " + error.message, file=sys.stderr)
        try:
            write_line(error_object(error) + "\n")
        except StreamFailed as stopped:
            print("tvk_token_reader: %s" % stopped, file=sys.stderr)
            return 1
        return 3

    try:
        return read_lines(keys, now)
    except StreamFailed as stopped:
        print("tvk_token_reader: %s" % stopped, file=sys.stderr)
        return 1


def write_line(text):
    # Python leaves sys.stdout None when standard output is closed at the start.
    try:
        if sys.stdout is None:
            raise OSError(errno.EBADF, os.strerror(errno.EBADF))
        sys.stdout.write(text)
        sys.stdout.flush()
    except BrokenPipeError:
        # Nothing more reaches it; its buffer goes with the process, not at the exit's flush.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        raise StreamFailed("standard output was closed")
    except OSError as e:
        raise StreamFailed("cannot write standard output: " + os.strerror(e.errno))


def read_lines(keys, now):
    """Reads every line of standard input; the exit status."""
    if sys.stdin is None:  # closed at the start
        raise StreamFailed("cannot read standard input: " + os.strerror(errno.EBADF))
    failed = []
    number = 0
    for number, (token, length) in enumerate(lines(sys.stdin.buffer, longest_token(keys)), 1):
        try:
            if token is None:
                raise too_long(length, keys)
            reading = read_token(token, keys, int(time.time()) if now is None else now)
            out = '{"line":%d,%s' % (number, reading[1:])
        except Refused as error:
            failed.append(number)
            out = error_object(error, number)
        write_line(out + "\n")
    if failed:
        print("tvk_token_reader: %d of %d lines failed; the first is line %d" % (
            len(failed), number, failed[0]), file=sys.stderr)
        return 2
    return 0


def usage(message):
    """A usage error: its line, and the error object as for every failure; status 1."""
    error = Refused(1, "%s (usage: tvk_token_reader.py --key PRIVATE.pem [--key ...] "
                    "[--now UNIX_SECONDS])" % message)
    print("tvk_token_reader: " + error.message, file=sys.stderr)
    try:
        write_line(error_object(error) + "\n")
    except StreamFailed as stopped:
        print("tvk_token_reader: %s" % stopped, file=sys.stderr)
    sys.exit(1)


if __name__ == "__main__":
    sys.exit(main())

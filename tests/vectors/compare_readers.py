"""Holds the Python reader against `tvk-token stream --json` on lines it has not seen.

  compare_readers.py --tool TVK_TOKEN --reader READER.py [--launcher WORD]...
      tokens made here from keys made here (seeded: TVK_TEST_SEED, as the suite's other
      randomised tests), each line one of: valid tokens of two keys given to both readers
      (2048 and 3072 bits), tokens of keys not given (one of each length), random encrypted
      text (below and above the modulus, and of other lengths), plaintexts that do not
      parse, malformed tokens of every kind, and odd lines (empty, CR LF, a CR inside, NUL
      bytes, invalid UTF-8, random bytes, lines at and past the longest token the keys read,
      lines of 1 MiB and over, a last line without LF).
      Read with both keys and with the first alone.
  compare_readers.py --tool TVK_TOKEN --reader READER.py --java JAVA --classpath CP
                     --library-dir DIR --key DEMO_PRIVATE.pem
      tokens of the real library (TokenPrinter in a JVM) instead.

Each output line must be the same text, and the exit statuses equal. Every line
that differs is named with its input and both outputs.
"""

import argparse
import base64
import os
import random
import subprocess
import sys
import tempfile
import time

import token_maker as tm

MAX_LINE = 1 << 20
DEFAULT_SEED = 20261222


def choose_seed():
    text = os.environ.get("TVK_TEST_SEED", "")
    seed = random.SystemRandom().getrandbits(63) if text == "random" else int(text or
                                                                              DEFAULT_SEED)
    print("[ seed     ] TVK_TEST_SEED=%d (set it to replay this run)" % seed, flush=True)
    return seed


# --- what the lines hold ------------------------------------------------------------------

# Byte strings that readers get wrong: escapes, UTF-8 of every length, modified UTF-8,
# broken and overlong sequences, surrogates alone and in pairs, the separators.
PIECES = [b"a", b"Z", b"0", b" ", b"\"", b"\\", b"/", b"\x00", b"\x01", b"\x08", b"\t", b"\n",
          b"\x0c", b"\r", b"\x1b", b"\x7f", b"\xc3\xa9", b"\xe6\x9d\xb1", b"\xf0\x9f\x98\x80",
          b"\xe2\x80\xa8", b"\xef\xbb\xbf", b"\xc0\x80", b"\xed\xa0\xbd\xed\xb8\x80",
          b"\xed\xa0\x80", b"\xed\xb8\x80", b"\x80", b"\xbf", b"\xc3", b"\xe2\x80", b"\xf0\x9f",
          b"\xc1\x81", b"\xe0\x80\x80", b"\xf4\x90\x80\x80", b"\xf5", b"\xff", b"%", b"+"]
APPID = b"ABCXYZabcxyz0189_."
BAD_VOLUMES = [b"0.5", b"1", b".500000", b"00.500000", b"+1.000000", b"1e5", b"INF", b"nan(1)",
               b"0,700000", b"-", b"", b"1.0000000", b"1.00000a", b"-0", b"inf ", b"1..000000",
               b"01x", b"01", b"000000_a", b"-01.5", b"1.000000x"]
BAD_DURATIONS = [b"-0", b"+1", b"01", b"", b"-", b"1.0", b" 1", b"2147483648", b"-2147483649",
                 b"99999999999", b"1x", b"0x1", b"01x", b"00.5", b"-01"]


def some_bytes(rng, most, separators=True):
    most = max(0, most)
    out = b""
    while len(out) < most and rng.random() < 0.85:
        piece = rng.choice(PIECES) if rng.random() < 0.6 else bytes([rng.randrange(256)])
        if not separators:
            piece = piece.replace(b"&", b"").replace(b"=", b"")
        out += piece
    if separators and rng.random() < 0.3:
        out += rng.choice([b"&", b"=", b"&volume=1.000000&duration=2&appid=x", b"&&", b"=&="])
    return out[:most]


def volume_text(rng):
    r = rng.random()
    if r < 0.1:
        return rng.choice([b"inf", b"-inf", b"nan", b"-nan", b"-0.000000"])
    if r < 0.2:
        return tm.percent_f(tm.float32(rng.choice([3.4028235e38, 1.4e-45, -1e30]))).encode()
    return tm.percent_f(tm.float32(rng.uniform(-1000, 1000))).encode()


def request_plaintext(rng, room):
    duration = rng.choice([0, -1, 2147483647, -2147483648, rng.randrange(-(1 << 31), 1 << 31)])
    appid = bytes(rng.choice(APPID) for _ in range(rng.randrange(0, 20)))
    volume = volume_text(rng)
    rest = len(tm.format_plaintext(b"", b"", volume, duration, appid))
    if rest > room:  # a small key's room
        volume, appid = b"0.500000", b"a"
        rest = len(tm.format_plaintext(b"", b"", volume, duration, appid))
    uid = some_bytes(rng, min(40, room - rest), separators=False)
    content = some_bytes(rng, room - rest - len(uid))
    return tm.format_plaintext(uid, content, volume, duration, appid)


def broken_plaintext(rng, room):
    p = bytearray(request_plaintext(rng, room - 12))
    kind = rng.randrange(7)
    at = rng.randrange(len(p) + 1)
    if kind == 0:
        p[min(at, len(p) - 1)] = rng.randrange(256)
    elif kind == 1:
        del p[min(at, len(p) - 1)]
    elif kind == 2:
        p[at:at] = rng.choice([b"&", b"="])
    elif kind == 3:
        del p[at:]
    else:
        # One field's value replaced by a bad one.
        text = bytes(p)
        label = [b"&volume=", b"&duration=", b"&appid="][kind - 4]
        start = text.rfind(label) + len(label)
        end = text.find(b"&", start)
        end = len(text) if end < 0 else end
        bad = {0: BAD_VOLUMES, 1: BAD_DURATIONS, 2: [b"a-b", b"a b", b"\xc3\xa9", b"x=y"]}
        p = bytearray(text[:start] + rng.choice(bad[kind - 4]) + text[end:])
    return bytes(p)[:room]


def send_instant(rng, now):
    return now + rng.choice([0, -42, rng.randrange(-(1 << 23), 1 << 23),
                             rng.randrange(-(1 << 30), 1 << 30), -(1 << 23), (1 << 23) - 1])


def sealed(rng, key, plaintext, now):
    return tm.request_token(key, plaintext, send_instant(rng, now), rng).encode()


def inner_token(rng, inner):
    return tm.make_token(tm.random_mask(rng), inner).encode()


def broken_token(rng, token):
    t = bytearray(token)
    kind = rng.randrange(8)
    if kind == 0:
        t[rng.randrange(len(t))] = rng.randrange(256)
    elif kind == 1:
        i = rng.choice([i for i, c in enumerate(t) if c in b"ABCDEF"] or [0])
        t[i] = t[i] | 0x20
    elif kind == 2:
        del t[rng.randrange(len(t) + 1):]
    elif kind == 3:
        del t[rng.randrange(len(t))]
    elif kind == 4:
        t[rng.choice([12, 16])] = rng.choice(b"0123456789ABCDEF")
    elif kind == 5:
        t += bytes(rng.choice(b"0123456789ABCDEF") for _ in range(rng.choice([1, 2, 4, 8])))
    else:
        t = bytearray(rng.choice(b"0123456789ABCDEF") for _ in range(rng.randrange(44, 120)))
        t[12], t[16] = ord("4"), ord("8")
    return bytes(t)


def broken_inner(rng, text, now):
    """An inner text with a bad time prefix or base64."""
    prefix = bytearray(tm.time_prefix(now).encode())
    t = bytearray(text)
    kind = rng.randrange(6)
    if kind == 0:
        prefix[rng.randrange(6)] = rng.randrange(256)
    elif kind == 1:
        t[rng.randrange(len(t))] = rng.randrange(256)
    elif kind == 2:
        t[rng.randrange(len(t))] = ord("=")
    elif kind == 3:
        del t[rng.randrange(len(t)):]
    elif kind == 4:
        t = t.rstrip(b"=")
        pads = len(text) - len(t)
        if pads:
            values = b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
            t[-1] = values[values.index(t[-1]) | 1]
        t += b"=" * pads
    else:
        t += bytes(rng.choice(b"A=+/\n") for _ in range(rng.randrange(1, 4)))
    return bytes(prefix) + bytes(t)


def make_lines(rng, given, others, now, count):
    """(kind, line) pairs; `given` are the keys both readers hold, `others` keys they lack."""
    lines = []
    for _ in range(count):
        key = rng.choice(given)
        room = key.size - 42
        r = rng.random()
        if r < 0.30:
            kind, line = "valid", sealed(rng, key, request_plaintext(rng, room), now)
        elif r < 0.40:
            kind, line = "not a request", sealed(rng, key, broken_plaintext(rng, room), now)
        elif r < 0.48:
            other = rng.choice(others)
            kind = "another key's"
            line = sealed(rng, other, request_plaintext(rng, other.size - 42), now)
        elif r < 0.56:
            kind = "random encrypted text"
            raw = rng.choice([
                key.random_ciphertext(rng),
                rng.randrange(key.n, 1 << (8 * key.size)).to_bytes(key.size, "big"),
                bytes(rng.randrange(256) for _ in range(rng.randrange(0, 400)))])
            line = inner_token(rng, tm.time_prefix(now).encode() + base64.b64encode(raw))
        elif r < 0.70:
            kind = "malformed token"
            line = broken_token(rng, sealed(rng, key, request_plaintext(rng, room), now))
        elif r < 0.80:
            kind = "bad time prefix or base64"
            text = base64.b64encode(key.encrypt(request_plaintext(rng, room), rng))
            line = inner_token(rng, broken_inner(rng, text, now))
        else:
            kind = "odd line"
            line = rng.choice([b"", b"\r", b" ", b"\x00" * rng.randrange(1, 50),
                               bytes(rng.randrange(256) for _ in range(rng.randrange(1, 80))),
                               b"\xff\xfe" + sealed(rng, key, request_plaintext(rng, room), now),
                               sealed(rng, key, request_plaintext(rng, room), now) + b"\r",
                               sealed(rng, key, request_plaintext(rng, room), now)[:100] + b"\r" +
                               b"ABC"])
        lines.append((kind, line.replace(b"\n", b"")))
    # Lines at and past the longest token that the keys read, with both keys (the longer
    # one's) and with the first alone, and lines of 1 MiB and over, a few of them (each
    # costs a pass over a megabyte).
    longest = [44 + 2 * (4 * ((k.size + 2) // 3)) for k in given]
    lengths = [n + d for n in longest for d in (0, 1)]
    for length, ending in [(n, e) for n in lengths for e in (b"\n", b"\r\n")] + [
            (MAX_LINE, b"\n"), (MAX_LINE + 1, b"\n"), (MAX_LINE, b"\r\n"), (MAX_LINE + 1, b"\r\n"),
            (MAX_LINE + rng.randrange(2, 5000), b"\n")]:
        body = (b"A" if rng.random() < 0.5 else b"g") * length
        lines.insert(rng.randrange(len(lines) + 1), ("a line of %d bytes" % length,
                                                     (body, ending)))
    return lines


def stream_bytes(lines, rng):
    out = bytearray()
    for _, line in lines:
        if isinstance(line, tuple):
            out += line[0] + line[1]
        else:
            out += line + (b"\r\n" if rng.random() < 0.1 else b"\n")
    if rng.random() < 0.5 and out.endswith(b"\n") and not out.endswith(b"\r\n"):
        out = out[:-1]  # a last line without LF
    return bytes(out)


# --- the comparison -----------------------------------------------------------------------

def run(command, data):
    with tempfile.TemporaryFile() as stdin:
        stdin.write(data)
        stdin.seek(0)
        done = subprocess.run(command, stdin=stdin, capture_output=True)
    return done.returncode, done.stdout.decode("ascii", "backslashreplace").split("\n")


def compare(args, key_paths, now, lines, data, seed):
    keys = [a for path in key_paths for a in ("--key", path)]
    tool_status, tool_out = run(args.launcher + [args.tool, "stream", "--json", "--jobs", "4",
                                                 "--now", str(now)] + keys, data)
    reader_status, reader_out = run([sys.executable, args.reader, "--now", str(now)] + keys,
                                    data)
    problems = []
    if tool_status != reader_status:
        problems.append("exit status: tvk-token %d, the Python reader %d" % (tool_status,
                                                                              reader_status))
    if len(tool_out) != len(reader_out):
        problems.append("tvk-token wrote %d lines, the Python reader %d" % (
            len(tool_out) - 1, len(reader_out) - 1))
    for n, (tool_line, reader_line) in enumerate(zip(tool_out, reader_out), 1):
        if tool_line != reader_line:
            kind, line = lines[n - 1] if n <= len(lines) else ("?", b"")
            shown = repr(line if not isinstance(line, tuple) else line[0][:40] + b"...")
            problems.append("line %d (%s) differs: %s\n  tvk-token: %s\n  Python:    %s" % (
                n, kind, shown[:400], tool_line[:2000], reader_line[:2000]))
    for problem in problems[:20]:
        print(problem)
    if problems:
        print("compare_readers: the Python reader differs from tvk-token stream --json on %d "
              "line(s), keys %s (TVK_TEST_SEED=%d replays it)" % (
                  len(problems), " ".join(os.path.basename(k) for k in key_paths), seed))
    return tool_out, not problems


def generated(args):
    with tempfile.TemporaryDirectory(prefix="tvk-readers-") as work:
        return generated_in(args, work)


def generated_in(args, work):
    seed = choose_seed()
    rng = random.Random(seed)
    pems = {}
    for name, bits in (("given-2048", 2048), ("given-3072", 3072), ("other-2048", 2048),
                       ("other-1024", 1024)):
        pems[name] = tm.generate_private_pem(bits, random.Random("%d: %s" % (seed, name)))
        with open(os.path.join(work, name + ".pem"), "wb") as f:
            f.write(pems[name])
    public = {name: tm.public_from_private_pem(pem) for name, pem in pems.items()}
    now = rng.choice([1797906637, rng.randrange(-(1 << 40), 1 << 40)])
    lines = make_lines(rng, [public["given-2048"], public["given-3072"]],
                       [public["other-2048"], public["other-1024"]], now, args.lines)
    data = stream_bytes(lines, rng)
    paths = [os.path.join(work, n + ".pem") for n in ("given-2048", "given-3072")]
    ok = True
    seen = set()
    ids = {name: tm.key_id(pems[name]) for name in ("given-2048", "given-3072")}
    for key_paths in (paths, paths[:1]):
        out, same = compare(args, key_paths, now, lines, data, seed)
        ok = ok and same
        for line in out:
            for code in ("2", "4", "5"):
                if '"code":%s,' % code in line:
                    seen.add("code " + code)
            for name, key_id in ids.items():
                if '"key":"%s"' % key_id in line:
                    seen.add(name)
            if '"message":"malformed token: token of ' in line:
                seen.add("over-long line")
    # A key that cannot be loaded: status 3 and one error object of code 3 from both,
    # before any line is read (the messages are each reader's own).
    with open(os.path.join(work, "public.pem"), "wb") as f:
        f.write(b"-----BEGIN PUBLIC KEY-----\nMAA=\n-----END PUBLIC KEY-----\n")
    for command in (args.launcher + [args.tool, "stream", "--json"],
                    [sys.executable, args.reader]):
        status, out = run(command + ["--key", paths[0], "--key", os.path.join(
            work, "public.pem")], data)
        if status != 3 or len(out) != 2 or '"code":3,' not in out[0]:
            print("compare_readers: %s with a key that cannot be loaded: status %d, %r" % (
                os.path.basename(command[-1]), status, out[:3]))
            ok = False
    # Standard input closed at the start: status 1 and one line on standard error that says
    # so with the system's reason, from both (the tool's summary, its last line, aside).
    for command in (args.launcher + [args.tool, "stream", "--json"],
                    [sys.executable, args.reader]):
        done = subprocess.run(command + ["--key", paths[0]], capture_output=True,
                              preexec_fn=lambda: os.close(0))
        err = "".join(line for line in done.stderr.decode("ascii", "backslashreplace")
                      .splitlines(True)
                      if not line.startswith(("tvk-token: warning: ", '{"summary":')))
        if (done.returncode != 1 or err.count("\n") != 1 or
                "cannot read standard input: Bad file descriptor" not in err):
            print("compare_readers: %s with standard input closed: status %d, %r" % (
                os.path.basename(command[-1]), done.returncode, err))
            ok = False
    missing = {"code 2", "code 4", "code 5", "given-2048", "given-3072",
               "over-long line"} - seen
    if missing:
        print("compare_readers: no line gave %s: the lines no longer hold every kind"
              % ", ".join(sorted(missing)))
        ok = False
    print("compare_readers: %d lines (%d bytes), read with two keys and with one: %s" % (
        len(lines), len(data), "the same from both readers" if ok else "DIFFERENT"))
    return 0 if ok else 1


def real_library(args):
    # The last is a token the library makes and the reader refuses: an appid with '-'.
    cases = [("demo-user", "movie/1234", "0.7", "90", "net.tonvik.demo"),
             ("u", "&appid=x", "1", "-5", "net.tonvik.demo"),
             ("", "=", "NaN", "-2147483648", "a.b"),
             ("Zo\u00eb", "caf\u00e9 \U0001F600 \"q\" \\ \x1b[1m", "-0", "2147483647", "x"),
             ("u", "x" * 100, "3.4028235E38", "0", "net.tonvik-demo")]
    per_case = 4
    now = int(time.time())
    lines = []
    for case in cases:
        done = tm.run_token_printer(args.java, args.classpath, args.library_dir, per_case, case)
        if done.returncode != 0 or b"WARNING in native method" in done.stderr:
            print("compare_readers: TokenPrinter failed: " + done.stderr.decode())
            return 1
        lines += [("the library's token for %r" % (case,), t.encode())
                  for t in done.stdout.decode().split()]
    rng = random.Random(DEFAULT_SEED)
    data = stream_bytes(lines, rng)
    out, same = compare(args, [args.key], now, lines, data, DEFAULT_SEED)
    read = sum(1 for line in out if '"decrypted":true' in line)
    if read != per_case * (len(cases) - 1):
        print("compare_readers: tvk-token read %d of the library's tokens, not %d" % (
            read, per_case * (len(cases) - 1)))
        same = False
    print("compare_readers: %d tokens of the library: %s" % (
        len(lines), "the same from both readers" if same else "DIFFERENT"))
    return 0 if same else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", required=True, help="tvk-token")
    parser.add_argument("--reader", required=True, help="the Python reader")
    parser.add_argument("--launcher", action="append", default=[],
                        help="a word to start the tool with (a cross build's emulator)")
    parser.add_argument("--lines", type=int, default=600)
    parser.add_argument("--java")
    parser.add_argument("--classpath")
    parser.add_argument("--library-dir")
    parser.add_argument("--key", help="the demo key's private half, for the library's tokens")
    args = parser.parse_args()
    return real_library(args) if args.java else generated(args)


if __name__ == "__main__":
    sys.exit(main())

"""Checks a token reader against every vector of tests/vectors/tokens.jsonl.

  check_vectors.py --tool TVK_TOKEN [--launcher WORD]...
      each vector's token through `tvk-token read --json --key KEY --now NOW -` (in the
      repository's root; every key of "more_keys" as a --key after KEY, "now_text" as the
      --now argument, "input" as standard input where the vector has them): standard
      output must be the vector's "expected" text, byte for byte, and the exit status its
      code (0 for a reading).
  check_vectors.py --reader READER.py
      the Python reader, fed the tokens one per line (those of one key and instant in one
      run; a vector with more keys, a --now text or an input of its own in a run of its
      own): each line must be "expected" with "line" as its first member, byte for byte. A
      vector refused before any token is read (code 1, the command line; code 3, the keys)
      must give its status and one error object of its code with position null, and no
      line: the message is each reader's own.

Every vector that differs is named, with both texts. The standard library alone.
"""

import argparse
import json
import os
import subprocess
import sys

EXPECTED = ',"expected":'


def load(path):
    """The vectors, each with the exact text of its "expected" member."""
    vectors = []
    names = set()
    with open(path, "rb") as f:
        for number, raw in enumerate(f, 1):
            line = raw.decode("ascii").rstrip("\n")
            vector = json.loads(line)
            # A '"' inside a JSON string is always escaped, so the member's name can only
            # stand at the top level; it is the last member.
            at = line.find(EXPECTED)
            text = line[at + len(EXPECTED):-1]
            if at < 0 or json.loads(text) != vector["expected"]:
                sys.exit("%s:%d: \"expected\" is not the last member" % (path, number))
            if vector["name"] in names:
                sys.exit("%s:%d: a second vector named %s" % (path, number, vector["name"]))
            names.add(vector["name"])
            vector["expected_text"] = text
            vector["file_line"] = number
            vectors.append(vector)
    return vectors


def keys_and_now(v):
    """The --key and --now words of a vector."""
    words = []
    for key in [v["key"]] + v.get("more_keys", []):
        words += ["--key", key]
    return words + ["--now", v["now_text"] if "now_text" in v else str(v["now"])]


def own_run(v):
    """Whether a vector is read in a run of its own."""
    return any(member in v for member in ("more_keys", "now_text", "input")) or \
        v["expected"].get("code") in (1, 3)


def check_tool(vectors, root, command):
    failures = []
    command = command[:-1] + [os.path.abspath(command[-1])]  # the tool, run in the root
    for v in vectors:
        run = subprocess.run(command + ["read", "--json"] + keys_and_now(v) + ["-"],
                             input=v.get("input", v["token"]).encode(), capture_output=True,
                             cwd=root)
        got = run.stdout.decode("ascii", "backslashreplace")
        got = got[:-1] if got.endswith("\n") else got
        code = v["expected"].get("code", 0)
        if got != v["expected_text"] or run.returncode != code:
            failures.append((v, "exit status %d (want %d)\n  got:      %s" % (
                run.returncode, code, got)))
    return failures


def check_alone(v, root, reader):
    """A vector in a run of its own; the failures."""
    stdin = v["input"] if "input" in v else v["token"] + "\n"
    run = subprocess.run([sys.executable, os.path.abspath(reader)] + keys_and_now(v),
                         input=stdin.encode(), capture_output=True, cwd=root)
    out = run.stdout.decode("ascii", "backslashreplace")
    code = v["expected"].get("code", 0)
    if code in (1, 3):
        try:
            got = json.loads(out)
        except ValueError:
            got = None
        if (run.returncode != code or not out.endswith("\n") or out.count("\n") != 1 or
                not isinstance(got, dict) or list(got) != list(v["expected"]) or
                (got["status"], got["code"], got["position"]) != ("error", code, None)):
            return [(v, "status %d, %r (want status %d and one error object of code %d): %s" % (
                run.returncode, out, code, code, run.stderr.decode()))]
        return []
    want = '{"line":1,%s\n' % v["expected_text"][1:]
    if out != want or run.returncode != (2 if code else 0):
        return [(v, "status %d, got:      %s" % (run.returncode, out))]
    return []


def check_reader(vectors, root, reader):
    failures = []
    groups = {}
    for v in vectors:
        if own_run(v):
            failures += check_alone(v, root, reader)
        else:
            groups.setdefault((v["key"], v["now"]), []).append(v)
    for (key, now), group in groups.items():
        lines = b"".join(v["token"].encode() + b"\n" for v in group)
        run = subprocess.run([sys.executable, reader, "--key", os.path.join(root, key),
                              "--now", str(now)], input=lines, capture_output=True)
        out = run.stdout.decode("ascii", "backslashreplace").split("\n")
        want_status = 2 if any("code" in v["expected"] for v in group) else 0
        if run.returncode != want_status:
            failures.append((group[0], "the reader's exit status %d for its group (want %d): "
                             "%s" % (run.returncode, want_status, run.stderr.decode())))
        for n, v in enumerate(group, 1):
            got = out[n - 1] if n - 1 < len(out) else "(no line)"
            want = '{"line":%d,%s' % (n, v["expected_text"][1:])
            if got != want:
                failures.append((v, "got:      %s" % got))
        if len(out) != len(group) + 1 or out[-1] != "":
            failures.append((group[0], "the reader wrote %d lines for %d tokens" % (
                len(out) - 1, len(group))))
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--vectors", required=True)
    parser.add_argument("--root", required=True, help="the repository (key paths start there)")
    group = parser.add_mutually_exclusive_group(required=True)
    group.add_argument("--tool", help="tvk-token")
    group.add_argument("--reader", help="the Python reader")
    parser.add_argument("--launcher", action="append", default=[],
                        help="a word to start the tool with (a cross build's emulator)")
    args = parser.parse_args()

    vectors = load(args.vectors)
    if args.tool:
        failures = check_tool(vectors, args.root, args.launcher + [args.tool])
    else:
        failures = check_reader(vectors, args.root, args.reader)
    for v, detail in failures:
        print("vector %s (tokens.jsonl line %d) differs:\n  expected: %s\n  %s\n" % (
            v["name"], v["file_line"], v["expected_text"], detail))
    who = "tvk-token" if args.tool else os.path.basename(args.reader)
    if failures:
        print("check_vectors: %d of %d vectors differ for %s%s" % (
            len({v["name"] for v, _ in failures}), len(vectors), who,
            "; if the change is meant, regenerate them: bash scripts/make-token-vectors.sh"
            if args.tool else ""))
        return 1
    print("check_vectors: %d vectors, %s gives every one exactly" % (len(vectors), who))
    return 0


if __name__ == "__main__":
    sys.exit(main())

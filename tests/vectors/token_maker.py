"""Makes request tokens outside the project, from the token format alone (the forward
direction: plaintext, RSA-OAEP, base64, time prefix, mask, XOR, hex, scramble).

Shared by the vector generator and the readers' comparison test. Every random choice
comes from a random.Random the caller seeds, the OAEP seed and the RSA primes included,
so that a run is replayed from its seed. The RSA arithmetic is Python's own; the
cryptography package only writes and reads the PEM files. Beside them, how both ask the
real library for tokens (run_token_printer).
"""

import base64
import hashlib
import math
import os
import random
import struct
import subprocess

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import rsa

DIGITS = "0123456789ABCDEF"
MASK_TEMPLATE = "xxxxxxxxxxxx4xxxyxxxxxxxxxxxxxxx"


def random_mask(rng):
    """A mask in the layout of a version-4 UUID: '4' at 12, one of 8 9 A B at 16."""
    mask = []
    for t in MASK_TEMPLATE:
        r = rng.randrange(1 << 31)
        mask.append(DIGITS[r % 16] if t == "x" else DIGITS[8 + r % 4] if t == "y" else t)
    return "".join(mask)


def time_prefix(seconds):
    """The low 24 bits of `seconds` as six upper-case hex digits."""
    return "%06X" % (seconds & 0xFFFFFF)


def scramble(mask, digits):
    """Digit v at position p becomes (m - v) mod 16, m the value of mask digit (7p) mod 32.
    Its own inverse."""
    return "".join(
        DIGITS[(DIGITS.index(mask[(7 * p) % 32]) - DIGITS.index(d)) % 16]
        for p, d in enumerate(digits))


def mask_bytes(mask, inner):
    """Inner-text byte j XORed with the character code of mask character j mod 32, as
    upper-case hex pairs."""
    return "".join("%02X" % (b ^ ord(mask[j % 32])) for j, b in enumerate(inner))


def make_token(mask, inner):
    """The token for the inner text `inner` (bytes) under `mask`."""
    return mask + scramble(mask, mask_bytes(mask, inner))


def format_plaintext(uid, content, volume_text, duration, appid):
    """uid=%s&content=%s&volume=%f&duration=%d&appid=%s, every field given as bytes or
    text (volume_text as %f prints it)."""
    parts = [b"uid=", uid, b"&content=", content, b"&volume=", volume_text, b"&duration=",
             b"%d" % duration if isinstance(duration, int) else duration, b"&appid=", appid]
    return b"".join(p.encode() if isinstance(p, str) else p for p in parts)


def percent_f(volume):
    """The text C's "%f" gives for a float widened to double (the library formats it so)."""
    if math.isnan(volume):
        return "-nan" if math.copysign(1.0, volume) < 0 else "nan"
    if math.isinf(volume):
        return "-inf" if volume < 0 else "inf"
    return "%f" % volume


def float32(value):
    """`value` rounded to a 32-bit float, as Java's Float.parseFloat gives it."""
    return struct.unpack("<f", struct.pack("<f", value))[0]


def modified_utf8(text):
    """Java's modified UTF-8 of `text` (what GetStringUTFChars gives the library): every
    UTF-16 unit alone, U+0000 as C0 80, a character above U+FFFF as its two surrogates."""
    units = text.encode("utf-16-be")
    out = bytearray()
    for i in range(0, len(units), 2):
        u = (units[i] << 8) | units[i + 1]
        if 0 < u < 0x80:
            out.append(u)
        elif u < 0x800:
            out += bytes([0xC0 | (u >> 6), 0x80 | (u & 0x3F)])
        else:
            out += bytes([0xE0 | (u >> 12), 0x80 | ((u >> 6) & 0x3F), 0x80 | (u & 0x3F)])
    return bytes(out)


class PublicKey:
    def __init__(self, n, e):
        self.n = n
        self.e = e
        self.size = (n.bit_length() + 7) // 8  # bytes of the modulus and of a ciphertext

    @staticmethod
    def from_pem_file(path):
        with open(path, "rb") as f:
            key = serialization.load_pem_public_key(f.read())
        numbers = key.public_numbers()
        return PublicKey(numbers.n, numbers.e)

    @staticmethod
    def from_private_pem_file(path):
        with open(path, "rb") as f:
            key = serialization.load_pem_private_key(f.read(), password=None)
        numbers = key.public_key().public_numbers()
        return PublicKey(numbers.n, numbers.e)

    def raw(self, value):
        """value^e mod n as the modulus's bytes: RSA without padding."""
        return pow(value, self.e, self.n).to_bytes(self.size, "big")

    def encrypt(self, message, rng, digest=hashlib.sha1):
        """RSAES-OAEP (RFC 8017 7.1.1) with an empty label and the seed drawn from rng;
        SHA-1 as the hash and in MGF1 unless `digest` names another."""
        h_len = digest().digest_size
        if len(message) > self.size - 2 * h_len - 2:
            raise ValueError("%d bytes do not fit OAEP under a %d-byte modulus"
                             % (len(message), self.size))
        db = (digest(b"").digest() + bytes(self.size - len(message) - 2 * h_len - 2)
              + b"\x01" + message)
        seed = bytes(rng.randrange(256) for _ in range(h_len))
        masked_db = xor(db, mgf1(seed, len(db), digest))
        masked_seed = xor(seed, mgf1(masked_db, h_len, digest))
        return self.raw(int.from_bytes(b"\x00" + masked_seed + masked_db, "big"))

    def encrypt_pkcs1_v15(self, message, rng):
        """RSAES-PKCS1-v1_5 (RFC 8017 7.2.1): the older padding, which a token never has."""
        padding = bytes(rng.randrange(1, 256) for _ in range(self.size - len(message) - 3))
        return self.raw(int.from_bytes(b"\x00\x02" + padding + b"\x00" + message, "big"))

    def random_ciphertext(self, rng):
        """Random bytes of a ciphertext's length whose number lies below the modulus, so that
        a reader gets as far as the private operation."""
        return rng.randrange(self.n).to_bytes(self.size, "big")


def mgf1(seed, length, digest=hashlib.sha1):
    out = b""
    counter = 0
    while len(out) < length:
        out += digest(seed + counter.to_bytes(4, "big")).digest()
        counter += 1
    return out[:length]


def xor(a, b):
    return bytes(x ^ y for x, y in zip(a, b))


def request_token(public_key, plaintext, seconds, rng):
    """A whole token: the time prefix of `seconds`, `plaintext` encrypted, a fresh mask."""
    encrypted = base64.b64encode(public_key.encrypt(plaintext, rng))
    return make_token(random_mask(rng), time_prefix(seconds).encode() + encrypted)


# Small primes for trial division before Miller-Rabin.
_SMALL_PRIMES = [p for p in range(3, 2000) if all(p % q for q in range(2, int(p ** 0.5) + 1))]


def _probably_prime(n, rng, rounds=40):
    for p in _SMALL_PRIMES:
        if n % p == 0:
            return n == p
    d, s = n - 1, 0
    while d % 2 == 0:
        d, s = d // 2, s + 1
    for _ in range(rounds):
        x = pow(rng.randrange(2, n - 1), d, n)
        if x in (1, n - 1):
            continue
        for _ in range(s - 1):
            x = x * x % n
            if x == n - 1:
                break
        else:
            return False
    return True


def _prime(bits, e, rng):
    while True:
        # The top two bits set, so that the product of two has exactly 2 * bits bits.
        candidate = rng.getrandbits(bits) | (3 << (bits - 2)) | 1
        if math.gcd(candidate - 1, e) == 1 and _probably_prime(candidate, rng):
            return candidate


def generate_private_pem(bits, rng):
    """An RSA key pair of `bits` bits (a multiple of 16) made from rng alone, as unencrypted
    PKCS#8 PEM bytes."""
    e = 65537
    p = _prime(bits // 2, e, rng)
    q = _prime(bits // 2, e, rng)
    while q == p:
        q = _prime(bits // 2, e, rng)
    d = pow(e, -1, (p - 1) * (q - 1))
    numbers = rsa.RSAPrivateNumbers(p, q, d, rsa.rsa_crt_dmp1(d, p), rsa.rsa_crt_dmq1(d, q),
                                    rsa.rsa_crt_iqmp(p, q), rsa.RSAPublicNumbers(e, p * q))
    key = numbers.private_key()
    return key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                             serialization.NoEncryption())


def public_from_private_pem(pem):
    key = serialization.load_pem_private_key(pem, password=None)
    numbers = key.public_key().public_numbers()
    return PublicKey(numbers.n, numbers.e)


def key_id(private_pem):
    """sha256: and the SHA-256 of the public half's SubjectPublicKeyInfo DER."""
    key = serialization.load_pem_private_key(private_pem, password=None)
    der = key.public_key().public_bytes(serialization.Encoding.DER,
                                        serialization.PublicFormat.SubjectPublicKeyInfo)
    return "sha256:" + hashlib.sha256(der).hexdigest()


def run_token_printer(java, classpath, library_dir, count, fields):
    """The real library's tokens: the bridge tests' TokenPrinter on the JVM under CheckJNI,
    with the library of `library_dir`, printing `count` tokens of the request `fields`
    (uid, content, volume, duration, appid). Returns the finished process (its standard
    output holds one token a line), for the caller to judge."""
    return subprocess.run(
        [java, "-Xcheck:jni", "-Djava.library.path=" + library_dir, "-cp", classpath,
         "net.tonvik.test.TokenPrinter", str(count)] + list(fields),
        capture_output=True, env=dict(os.environ, LC_ALL="C.UTF-8"))

// tvk-token against --key files that are not key files, as a process: each is refused at
// once with status 3, saying what it is or the system's reason, by read, stream and key-id
// alike; a private key that others may read loads with one warning; key-id names both halves
// of a fresh key as openssl and sha256sum do.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "stream_summary.h"
#include "support/dependency.h"
#include "support/process.h"
#include "token_maker.h"

namespace tvk::reader {
namespace {

constexpr std::int64_t kNow = 1600000000;

std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string &path, const std::string &content, mode_t mode) {
  std::ofstream(path, std::ios::binary) << content;
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// A scratch folder that every user may enter, removed with what it holds.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = ::testing::TempDir() + "tvk_keys_XXXXXX";
    EXPECT_NE(mkdtemp(pattern.data()), nullptr);
    path_ = pattern;
    EXPECT_EQ(chmod(path_.c_str(), 0755), 0);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs tvk-token with `args`, ended if it has not exited within a few seconds (a hang
// shows as timeout's status 124), as user nobody when `as_nobody`.
testing::ProcessResult RunTool(const std::vector<std::string> &args, std::string_view input,
                               bool as_nobody = false) {
  std::vector<std::string> argv;
  if (as_nobody) argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  argv.insert(argv.end(), {"timeout", testing::UnderEmulator() ? "20" : "2"});
  const std::vector<std::string> tool = testing::ToolCommand(TVK_TOKEN_TOOL);
  argv.insert(argv.end(), tool.begin(), tool.end());
  argv.insert(argv.end(), args.begin(), args.end());
  return testing::RunProcess(argv, input);
}

TEST(TvkTokenKeyFiles, EachOddFileIsRefusedAtOnceWithItsReason) {
  std::mt19937_64 rng(testing::TestSeed());
  const testing::KeyPtr demo = testing::LoadPublicKey(testing::DemoPublicKeyPath());
  const std::string token = testing::MakeRequestToken(
      testing::FormatPlaintext("u", "c", 0.7f, 90, "a.b"), kNow, demo.get(), rng);
  const std::string private_pem = ReadFile(testing::DemoPrivateKeyPath());
  const ScratchDir dir;
  const std::string missing = dir / "missing.pem";
  const std::string fifo = dir / "fifo.pem";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string loop = dir / "loop.pem";
  ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
  const std::string unreadable = dir / "unreadable.pem";
  WriteFile(unreadable, private_pem, 0);
  const std::string public_half = dir / "public.pem";
  WriteFile(public_half, ReadFile(testing::DemoPublicKeyPath()), 0600);
  const std::string empty = dir / "empty.pem";
  WriteFile(empty, "", 0600);
  const std::string open_key = dir / "open.pem";
  WriteFile(open_key, private_pem, 0644);
  const std::string folder = dir / "folder.pem";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  // A socket, which open(2) refuses as "No such device or address".
  const std::string socket_path = dir / "socket.pem";
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
  (void)close(listener);

  // Root reads a file whatever its mode: the unreadable one is tried as nobody.
  const bool root = geteuid() == 0;
  const bool can_drop_root =
      root &&
      testing::RunProcess({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "true"})
              .status == 0;
  const std::string demo_id =
      "sha256:04d759b4c8f4fe75ea5e8f23e674217f6ec478d0578f3c8bdbc0054977db9f64";
  struct Case {
    const char *what;
    std::string path;
    std::string refusal;  // the message after "cannot load key: ", or "" when the key loads
    bool as_nobody = false;
  };
  const Case cases[] = {
      {"missing", missing, "cannot open key file \"" + missing + "\": No such file or directory"},
      {"directory", folder, "key file \"" + folder + "\" is a directory, not a regular file"},
      {"FIFO with no writer", fifo, "key file \"" + fifo + "\" is a FIFO, not a regular file"},
      {"socket", socket_path, "key file \"" + socket_path + "\" is a socket, not a regular file"},
      {"symbolic link loop", loop,
       "cannot open key file \"" + loop + "\": Too many levels of symbolic links"},
      {"unreadable", unreadable, "cannot open key file \"" + unreadable + "\": Permission denied",
       root},
      {"public key", public_half,
       "key file \"" + public_half + "\" holds a public key; give the private key"},
      {"empty", empty, "key file \"" + empty + "\" is empty"},
      {"private key that others can read", open_key, ""},
  };
  const std::string warning = "tvk-token: warning: key file \"" + open_key +
                              "\" has mode 0644: group or others can read the private key\n";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.as_nobody && !can_drop_root) {
      std::cout << "[ skipped  ] " << c.what << ": running as root, and setpriv cannot "
                << "make this test nobody, so the file cannot be refused\n";
      continue;
    }
    const std::string refused = "tvk-token: cannot load key: " + c.refusal + "\n";
    const std::string now = std::to_string(kNow);
    const testing::ProcessResult read =
        RunTool({"read", "--key", c.path, "--now", now, token}, "", c.as_nobody);
    const testing::ProcessResult stream = RunTool(
        {"stream", "--key", c.path, "--now", now, "--jobs", "1"}, token + "\n", c.as_nobody);
    const testing::ProcessResult key_id = RunTool({"key-id", c.path}, "", c.as_nobody);
    if (!c.refusal.empty()) {
      for (const testing::ProcessResult *run : {&read, &stream}) {
        EXPECT_EQ(run->status, 3);
        EXPECT_EQ(run->err, refused);
        EXPECT_EQ(run->out, "");
      }
    } else {
      EXPECT_EQ(read.status, 0) << read.err;
      EXPECT_EQ(read.err, warning);
      EXPECT_NE(read.out.find("\nkey        " + demo_id + "\n"), std::string::npos) << read.out;
      EXPECT_EQ(stream.status, 0) << stream.err;
      EXPECT_EQ(testing::WithoutSummary(stream.err), warning);
      EXPECT_EQ(stream.out.rfind("1 ok ", 0), 0u) << stream.out;
    }
    // key-id takes a public key as well, and warns of nothing.
    if (c.refusal.empty() || c.path == public_half) {
      EXPECT_EQ(key_id.status, 0) << key_id.err;
      EXPECT_EQ(key_id.out, demo_id + "  " + c.path + "\n");
      EXPECT_EQ(key_id.err, "");
    } else {
      EXPECT_EQ(key_id.status, 3);
      EXPECT_EQ(key_id.err, refused);
      EXPECT_EQ(key_id.out, "");
    }
  }
}

// Files made by openssl that hold something else than one request key: each refused at once
// by read, stream and key-id, saying what the file holds; key-id takes a public key of a
// request key's size, and refuses one of a size no request key has.
TEST(TvkTokenKeyFiles, EachFileThatIsNotOneRequestKeySaysWhatItHolds) {
  TVK_REQUIRE_DEPENDENCY(testing::RunProcess({"openssl", "version"}).status == 0,
                         "the openssl command (Debian openssl)");
  const ScratchDir dir;
  auto openssl = [](const std::vector<std::string> &args) {
    std::vector<std::string> argv = {"openssl"};
    argv.insert(argv.end(), args.begin(), args.end());
    const testing::ProcessResult run = testing::RunProcess(argv);
    EXPECT_EQ(run.status, 0) << run.err;
  };
  const std::string demo = testing::DemoPrivateKeyPath();
  const std::string second = dir / "second.pem";
  openssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", second});
  const std::string small = dir / "small.pem";
  openssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024", "-out", small});
  const std::string small_public = dir / "small.public.pem";
  openssl({"pkey", "-in", small, "-pubout", "-out", small_public});
  const std::string der = dir / "key.der";
  openssl({"pkey", "-in", demo, "-outform", "DER", "-out", der});
  const std::string certificate = dir / "certificate.pem";
  openssl({"req", "-x509", "-key", demo, "-subj", "/CN=tvk", "-days", "1", "-out", certificate});
  const std::string encrypted = dir / "encrypted.pem";
  openssl({"pkey", "-in", demo, "-aes128", "-passout", "pass:secret", "-out", encrypted});
  const std::string encrypted_pkcs1 = dir / "encrypted-pkcs1.pem";
  openssl({"rsa", "-in", demo, "-traditional", "-aes128", "-passout", "pass:secret", "-out",
           encrypted_pkcs1});
  const std::string ec = dir / "ec.pem";
  openssl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", ec});
  const std::string demo_pem = ReadFile(demo);
  const std::string two = dir / "two.pem";
  WriteFile(two, demo_pem + ReadFile(second), 0600);
  const std::string cut = dir / "cut.pem";
  WriteFile(cut, demo_pem.substr(0, demo_pem.size() / 2), 0600);
  const std::string broken = dir / "broken.pem";  // the middle lines of the body left out
  WriteFile(
      broken,
      demo_pem.substr(0, demo_pem.find('\n', 200) + 1) + demo_pem.substr(demo_pem.find("-----END")),
      0600);
  const std::string text = dir / "notes.txt";
  WriteFile(text, "the key is in the vault\n", 0600);
  const std::string other_label = dir / "params.pem";
  openssl({"genpkey", "-genparam", "-algorithm", "DH", "-pkeyopt", "dh_paramgen_prime_len:512",
           "-out", other_label});

  const std::string too_small =
      "the RSA key has 1024 bits, fewer than the 2048 of a request key: the app refuses a "
      "shorter key when it is configured, so no token is ever encrypted to it";
  struct Case {
    const char *what;
    std::string path;
    std::string refusal;         // after "cannot load key: key file \"PATH\""
    std::string key_id_refusal;  // the same for key-id: "" when it is the same
  };
  const Case cases[] = {
      {"two keys in one file", two, " holds 2 PEM blocks; it must hold one key alone", ""},
      {"a 1024-bit key", small, ": " + too_small, ""},
      {"a 1024-bit public key", small_public, " holds a public key; give the private key",
       ": " + too_small},
      {"DER", der,
       " is not PEM text but binary data (DER?); convert it with openssl pkey -inform DER -in "
       "KEY.der -out KEY.pem",
       ""},
      {"a certificate", certificate, " holds a certificate, not a key; give the private key",
       " holds a certificate, not a key; give its public key (openssl x509 -pubkey -noout)"},
      {"an encrypted PKCS#8 key", encrypted,
       " holds an encrypted private key; give it without its passphrase (openssl pkey -in "
       "KEY.pem -out PLAIN.pem)",
       ""},
      {"an encrypted PKCS#1 key", encrypted_pkcs1,
       " holds an encrypted private key; give it without its passphrase (openssl pkey -in "
       "KEY.pem -out PLAIN.pem)",
       ""},
      {"a PEM cut short", cut,
       " holds a PEM block \"PRIVATE KEY\" with no \"-----END PRIVATE KEY-----\" line: it is "
       "cut short",
       ""},
      {"a PEM whose body does not parse", broken,
       ": the private key's PEM block does not parse: unsupported", ""},
      {"a text file", text, " is not PEM: it holds no \"-----BEGIN\" line", ""},
      {"a PEM of another label", other_label,
       " holds a PEM block \"DH PARAMETERS\", not an RSA private key (\"PRIVATE KEY\" or \"RSA "
       "PRIVATE KEY\")",
       " holds a PEM block \"DH PARAMETERS\", not an RSA key (\"PRIVATE KEY\", \"RSA PRIVATE "
       "KEY\", \"PUBLIC KEY\" or \"RSA PUBLIC KEY\")"},
      {"an EC key", ec, ": the private key is not an RSA key", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string named = "tvk-token: cannot load key: key file \"" + c.path + "\"";
    const std::string refused = named + c.refusal + "\n";
    const testing::ProcessResult read = RunTool({"read", "--key", c.path, "0123"}, "");
    const testing::ProcessResult stream = RunTool({"stream", "--key", c.path}, "0123\n");
    for (const testing::ProcessResult *run : {&read, &stream}) {
      EXPECT_EQ(run->status, 3);
      EXPECT_EQ(run->err, refused);
      EXPECT_EQ(run->out, "");
    }
    const testing::ProcessResult key_id = RunTool({"key-id", c.path}, "");
    EXPECT_EQ(key_id.status, 3);
    EXPECT_EQ(key_id.err, c.key_id_refusal.empty() ? refused : named + c.key_id_refusal + "\n");
    EXPECT_EQ(key_id.out, "");
  }
  // A key of a request key's size loads, alone in its file.
  const testing::ProcessResult read = RunTool({"read", "--key", second, "0123"}, "");
  EXPECT_EQ(read.status, 2) << read.err;
}

// key-id on a key made here: the private half and the public one give the same line, with
// the id that `openssl pkey -pubout -outform DER | sha256sum` prints; a file that fails
// gets its line on standard error, and the others are still printed.
TEST(TvkTokenKeyFiles, KeyIdNamesBothHalvesAsOpensslDoes) {
  TVK_REQUIRE_DEPENDENCY(
      testing::RunProcess({"sh", "-c", "openssl version && sha256sum </dev/null"}).status == 0,
      "the openssl and sha256sum commands (Debian openssl, coreutils)");
  const ScratchDir dir;
  const std::string private_half = dir / "private.pem";
  const std::string public_half = dir / "public.pem";
  ASSERT_EQ(testing::RunProcess({"openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt",
                                 "rsa_keygen_bits:2048", "-out", private_half})
                .status,
            0);
  ASSERT_EQ(
      testing::RunProcess({"openssl", "pkey", "-in", private_half, "-pubout", "-out", public_half})
          .status,
      0);
  const testing::ProcessResult sum = testing::RunProcess(
      {"sh", "-c", "openssl pkey -in \"$0\" -pubout -outform DER | sha256sum", private_half});
  ASSERT_EQ(sum.status, 0) << sum.err;
  ASSERT_EQ(sum.out.size(), 64 + 4u) << sum.out;  // "HEX  -\n"
  const std::string id = "sha256:" + sum.out.substr(0, 64);
  const std::string missing = dir / "missing.pem";

  const testing::ProcessResult run = RunTool({"key-id", private_half, missing, public_half}, "");
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, id + "  " + private_half + "\n" + id + "  " + public_half + "\n");
  EXPECT_EQ(run.err, "tvk-token: cannot load key: cannot open key file \"" + missing +
                         "\": No such file or directory\n");
  const testing::ProcessResult both = RunTool({"key-id", "--", private_half, public_half}, "");
  EXPECT_EQ(both.status, 0) << both.err;
  EXPECT_EQ(both.out, run.out);
  // key-id's words go through the one parser of the commands: read's options are unknown
  // to it, "--" ends its options, and a word after it is a file whatever it looks like.
  struct Usage {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Usage usages[] = {
      {{"key-id"}, 1, "tvk-token: key-id needs a FILE (try 'tvk-token key-id --help')\n"},
      {{"key-id", "--bogus", public_half},
       1,
       "tvk-token: unknown option \"--bogus\" (try 'tvk-token key-id --help')\n"},
      {{"key-id", "--key", public_half},
       1,
       "tvk-token: unknown option \"--key\" (try 'tvk-token key-id --help')\n"},
      {{"key-id", public_half, "--now=5"},
       1,
       "tvk-token: unknown option \"--now=5\" (try 'tvk-token key-id --help')\n"},
      {{"key-id", "--", "--help"},
       3,
       "tvk-token: cannot load key: cannot open key file \"--help\": No such file or directory\n"},
  };
  for (const Usage &u : usages) {
    SCOPED_TRACE(u.args.back());
    const testing::ProcessResult got = RunTool(u.args, "");
    EXPECT_EQ(got.status, u.status);
    EXPECT_EQ(got.err, u.err);
    EXPECT_EQ(got.out, "");
  }
}

}  // namespace
}  // namespace tvk::reader

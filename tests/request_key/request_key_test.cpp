// The configure-time checks of the request key (cmake/RequestKey.cmake): run as a
// script on keys that the openssl command line makes here (real keys, and crafted
// DER where the edge of a check needs it), then the real project configured as a
// build meant to ship and as one that is not.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/dependency.h"
#include "support/process.h"

namespace {

using tvk::testing::ProcessResult;
using tvk::testing::RunProcess;

const std::string kScript = std::string(TVK_SOURCE_DIR) + "/cmake/RequestKey.cmake";
const std::string kDemoKey =
    std::string(TVK_SOURCE_DIR) + "/tests/fixtures/demo_key/demo_request_key.public.pem";

bool OnPath(const std::string &program) {
  const char *path = std::getenv("PATH");
  std::stringstream folders(path == nullptr ? "" : path);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0) {
      return true;
    }
  }
  return false;
}

// CMake wraps its messages: runs of white space become one space.
std::string Flat(const std::string &text) {
  std::string out;
  for (char c : text) {
    const bool space = c == ' ' || c == '\n' || c == '\t' || c == '\r';
    if (!space) {
      out += c;
    } else if (!out.empty() && out.back() != ' ') {
      out += ' ';
    }
  }
  return out;
}

std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class RequestKeyCheck : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    have_openssl_ = OnPath("openssl");
    char scratch[] = "/tmp/tvk-request-key-XXXXXX";
    ASSERT_NE(mkdtemp(scratch), nullptr);
    dir_ = scratch;
  }

  static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }

  static std::string Path(const std::string &name) { return dir_ + "/" + name; }

  // The PEM file of key `name`, made on first use (RSA keys take a while to make).
  static std::string Key(const std::string &name) {
    const std::string path = Path(name) + ".pub.pem";
    if (!std::filesystem::exists(path)) {
      Make(name);
    }
    return path;
  }

  // Makes `name`.pub.pem (and `name`.pem where there is a private half); nothing for a
  // name it does not know.
  static void Make(const std::string &name) {
    const std::string priv = Path(name) + ".pem";
    const std::string pub = Path(name) + ".pub.pem";
    const struct {
      const char *name;
      std::vector<std::string> options;
    } generated[] = {
        {"rsa1024", {"-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024"}},
        {"rsa2048", {"-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048"}},
        {"rsa2856", {"-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2856"}},
        {"rsa3072", {"-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:3072"}},
        {"ec", {"-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256"}},
        {"ed25519", {"-algorithm", "ED25519"}},
        {"x25519", {"-algorithm", "X25519"}},
        {"rsa-pss", {"-algorithm", "RSA-PSS", "-pkeyopt", "rsa_keygen_bits:2048"}},
        {"dsa", {"-paramfile", Path("dsa.param.pem")}},
    };
    if (name == "dsa") {
      Openssl({"openssl", "genpkey", "-genparam", "-algorithm", "DSA", "-pkeyopt",
               "dsa_paramgen_bits:1024", "-out", Path("dsa.param.pem")});
    }
    for (const auto &g : generated) {
      if (name == g.name) {
        std::vector<std::string> make = {"openssl", "genpkey", "-out", priv};
        make.insert(make.end(), g.options.begin(), g.options.end());
        Openssl(make);
        Openssl({"openssl", "pkey", "-in", priv, "-pubout", "-out", pub});
        return;
      }
    }
    if (name == "rsa2048-private") {
      Key("rsa2048");
      std::filesystem::copy_file(Path("rsa2048.pem"), pub);
    } else if (name == "rsa2048-pkcs1") {
      // The PKCS#1 form of an RSA public key, which is not a SubjectPublicKeyInfo.
      Key("rsa2048");
      Openssl({"openssl", "rsa", "-in", Path("rsa2048.pem"), "-RSAPublicKey_out", "-out", pub});
    } else if (name == "demo-copy") {
      // The demo key under another name and with other line breaks (DER, then PEM again).
      Openssl({"openssl", "pkey", "-pubin", "-in", kDemoKey, "-outform", "DER", "-out",
               Path("demo.der")});
      Pem(name, ReadFile(Path("demo.der")));
    } else if (name == "rsa2857") {
      // openssl makes keys of even sizes only: the modulus is crafted.
      Craft(name, "n=INTEGER:0x1" + std::string(712, 'A') + "B5\ne=INTEGER:65537\n");
    } else if (name == "negative") {
      Craft(name, "n=INTEGER:-0x" + std::string(512, 'C') + "\ne=INTEGER:65537\n");
    } else if (name == "truncated" || name == "trailing" || name == "indefinite") {
      // The DER of a good key, broken.
      Openssl({"openssl", "pkey", "-pubin", "-in", Key("rsa2048"), "-outform", "DER", "-out",
               Path("rsa2048.der")});
      std::string der = ReadFile(Path("rsa2048.der"));
      if (name == "truncated") {
        der.resize(der.size() - 10);
      } else if (name == "trailing") {
        der += '\0';
      } else {
        der[1] = '\x80';
      }
      Pem(name, der);
    } else if (name == "not-base64") {
      WriteFile(pub, "-----BEGIN PUBLIC KEY-----\nMIIB*IjAN\n-----END PUBLIC KEY-----\n");
    } else if (name == "empty") {
      WriteFile(pub, "");
    }
  }

  static void Openssl(const std::vector<std::string> &command) {
    const ProcessResult run = RunProcess(command);
    ASSERT_EQ(run.status, 0) << command[1] << ": " << run.err;
  }

  // `name`.pub.pem: the PEM "BEGIN PUBLIC KEY" block of the DER bytes `der`.
  static void Pem(const std::string &name, const std::string &der) {
    WriteFile(Path(name) + ".der", der);
    const ProcessResult b64 = RunProcess({"openssl", "base64", "-in", Path(name) + ".der"});
    ASSERT_EQ(b64.status, 0) << b64.err;
    WriteFile(Path(name) + ".pub.pem",
              "-----BEGIN PUBLIC KEY-----\n" + b64.out + "-----END PUBLIC KEY-----\n");
  }

  // `name`.pub.pem: an rsaEncryption SubjectPublicKeyInfo around the RSAPublicKey fields
  // `fields` (lines of openssl asn1parse -genconf).
  static void Craft(const std::string &name, const std::string &fields) {
    WriteFile(Path(name) + ".conf",
              "asn1=SEQUENCE:info\n[info]\nalgorithm=SEQUENCE:algorithm\n"
              "key=BITWRAP,SEQUENCE:key\n[algorithm]\noid=OID:rsaEncryption\nparameters=NULL\n"
              "[key]\n" +
                  fields);
    Openssl({"openssl", "asn1parse", "-noout", "-genconf", Path(name) + ".conf", "-out",
             Path(name) + ".der"});
    Pem(name, ReadFile(Path(name) + ".der"));
  }

  // The check as a script on `key`, with the -D settings `settings`.
  static ProcessResult Check(const std::string &key, const std::vector<std::string> &settings) {
    std::vector<std::string> command = {TVK_CMAKE, "-DTVK_REQUEST_KEY_FILE=" + key};
    command.insert(command.end(), settings.begin(), settings.end());
    command.insert(command.end(), {"-P", kScript});
    return RunProcess(command);
  }

  // The key's id as openssl computes it: the SHA-256 of its DER, lower-case hex. The DER
  // goes from one openssl to the other through this process, never into a file: `pem` may
  // lie in a folder that is not the test's (the demo key in the checkout).
  static std::string OpensslId(const std::string &pem) {
    const ProcessResult der =
        RunProcess({"openssl", "pkey", "-pubin", "-in", pem, "-outform", "DER"});
    EXPECT_EQ(der.status, 0) << der.err;
    const ProcessResult digest = RunProcess({"openssl", "dgst", "-sha256", "-r"}, der.out);
    EXPECT_EQ(digest.status, 0) << digest.err;
    return digest.out.substr(0, digest.out.find(' '));
  }

  // The line that a configure which takes `pem` prints.
  static std::string KeyLine(int bits, const std::string &pem) {
    return "request key: RSA " + std::to_string(bits) + " bits, sha256:" + OpensslId(pem) + " (" +
           pem + ")";
  }

  static bool have_openssl_;
  static std::string dir_;
};

bool RequestKeyCheck::have_openssl_ = false;
std::string RequestKeyCheck::dir_;

constexpr char kOpensslHint[] = "the openssl command line (openssl, Debian)";
constexpr char kRange[] =
    "the request key must be RSA (rsaEncryption) with a modulus of 2048 to 2856 bits";

TEST_F(RequestKeyCheck, OnlyRsaOf2048To2856BitsIsTaken) {
  TVK_REQUIRE_DEPENDENCY(have_openssl_, kOpensslHint);
  struct Case {
    std::string key;      // name of the key (Key)
    std::string message;  // in the output: the size taken, or the refusal
    bool taken;
  };
  const std::string range = std::string("; ") + kRange;
  const Case cases[] = {
      {"rsa2048", KeyLine(2048, Key("rsa2048")), true},
      {"rsa2856", KeyLine(2856, Key("rsa2856")), true},
      {"rsa1024", "the key is RSA, 1024 bits" + range, false},
      {"rsa2857", "the key is RSA, 2857 bits" + range, false},
      {"rsa3072", "the key is RSA, 3072 bits" + range, false},
      {"ec", "the key is EC, 256 bits" + range, false},
      {"dsa", "the key is DSA, 1024 bits" + range, false},
      {"ed25519", "the key is Ed25519, 256 bits" + range, false},
      {"x25519", "the key is X25519, 256 bits" + range, false},
      {"rsa-pss", "the key is RSASSA-PSS (an RSA key for signatures only), 2048 bits" + range,
       false},
      {"rsa2048-private", "holds a private key; give its public half", false},
      {"rsa2048-pkcs1", "not a PEM \"BEGIN PUBLIC KEY\" (SubjectPublicKeyInfo) file", false},
      {"empty", "not a PEM \"BEGIN PUBLIC KEY\"", false},
      {"missing", "file not found", false},
      {"not-base64", "not base64 text of at most 1999 characters", false},
      {"truncated",
       "not a well-formed DER SubjectPublicKeyInfo: the outer SEQUENCE at byte 0 runs past", false},
      {"trailing", "not a well-formed DER SubjectPublicKeyInfo: bytes after the outer SEQUENCE",
       false},
      {"indefinite",
       "not a well-formed DER SubjectPublicKeyInfo: length of the outer SEQUENCE at byte 0 not "
       "in a definite form",
       false},
      {"negative", "not a well-formed DER SubjectPublicKeyInfo: the RSA modulus is negative",
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.key);
    const ProcessResult run = Check(Key(c.key), {});
    EXPECT_EQ(run.status == 0, c.taken) << run.out << run.err;
    const std::string output = Flat(run.out + run.err);
    EXPECT_NE(output.find(c.message), std::string::npos) << output;
    if (!c.taken) {
      EXPECT_NE(output.find("TVK_REQUEST_KEY_FILE (" + Key(c.key) + ")"), std::string::npos)
          << output;
    }
  }
}

TEST_F(RequestKeyCheck, BuildsMeantToShipRefuseTheDemoKeyUnlessAllowed) {
  TVK_REQUIRE_DEPENDENCY(have_openssl_, kOpensslHint);
  enum class Outcome {
    kSilent,   // taken, nothing on standard error
    kWarns,    // taken, with a warning that names the demo key
    kRefused,  // stops
  };
  struct Case {
    std::string key;
    std::vector<std::string> settings;
    Outcome outcome;
    const char *how;  // kRefused: what the message tells to set
  };
  const std::string copy = Key("demo-copy");
  const std::string own = Key("rsa2048");
  constexpr char kHost[] =
      "Set TVK_REQUEST_KEY_FILE to your own public key's PEM file, or, for demos and tests, "
      "TVK_ALLOW_DEMO_KEY=ON";
  constexpr char kAndroid[] =
      "Set the Gradle property tvk.requestKeyFile (gradle.properties or -P) to your own public "
      "key's PEM file (TVK_REQUEST_KEY_FILE), or, for demos and tests, tvk.allowDemoKey=true";
  const Case cases[] = {
      {kDemoKey, {}, Outcome::kSilent, nullptr},
      {kDemoKey, {"-DCMAKE_BUILD_TYPE=Debug"}, Outcome::kSilent, nullptr},
      {kDemoKey, {"-DCMAKE_BUILD_TYPE=RelWithDebInfo"}, Outcome::kSilent, nullptr},
      {kDemoKey, {"-DCMAKE_BUILD_TYPE=Release"}, Outcome::kRefused, kHost},
      {kDemoKey, {"-DCMAKE_BUILD_TYPE=MinSizeRel"}, Outcome::kRefused, kHost},
      {kDemoKey, {"-DCMAKE_BUILD_TYPE=release"}, Outcome::kRefused, kHost},
      {kDemoKey, {"-DCMAKE_CONFIGURATION_TYPES=Debug;Release"}, Outcome::kRefused, kHost},
      {kDemoKey, {"-DANDROID=ON", "-DCMAKE_BUILD_TYPE=Debug"}, Outcome::kRefused, kAndroid},
      {copy, {"-DCMAKE_BUILD_TYPE=Release"}, Outcome::kRefused, kHost},
      {copy, {"-DANDROID=ON"}, Outcome::kRefused, kAndroid},
      {copy, {"-DCMAKE_BUILD_TYPE=Debug"}, Outcome::kSilent, nullptr},
      {kDemoKey,
       {"-DCMAKE_BUILD_TYPE=Release", "-DTVK_ALLOW_DEMO_KEY=ON"},
       Outcome::kWarns,
       nullptr},
      {copy, {"-DANDROID=ON", "-DTVK_ALLOW_DEMO_KEY=ON"}, Outcome::kWarns, nullptr},
      {kDemoKey,
       {"-DCMAKE_BUILD_TYPE=Debug", "-DTVK_ALLOW_DEMO_KEY=ON"},
       Outcome::kSilent,
       nullptr},
      {own, {"-DCMAKE_BUILD_TYPE=Release"}, Outcome::kSilent, nullptr},
      {own, {"-DANDROID=ON", "-DTVK_ALLOW_DEMO_KEY=ON"}, Outcome::kSilent, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.key + " " + ::testing::PrintToString(c.settings));
    const ProcessResult run = Check(c.key, c.settings);
    const std::string output = Flat(run.out + run.err);
    // The demo key is named by the file given, also under another name.
    const std::string named = "The request key file " + c.key + " is the demo key";
    if (c.outcome == Outcome::kRefused) {
      EXPECT_NE(run.status, 0);
      EXPECT_NE(output.find(named), std::string::npos) << output;
      EXPECT_NE(output.find(c.how), std::string::npos) << output;
      continue;
    }
    EXPECT_EQ(run.status, 0) << output;
    EXPECT_EQ(Flat(run.out), "-- " + KeyLine(2048, c.key) + " ");
    if (c.outcome == Outcome::kSilent) {
      EXPECT_EQ(run.err, "") << "a build that may take its key says nothing more";
    } else {
      const std::string warning = Flat(run.err);
      EXPECT_NE(warning.find("CMake Warning"), std::string::npos) << warning;
      EXPECT_NE(warning.find(named), std::string::npos) << warning;
      EXPECT_NE(warning.find("TVK_ALLOW_DEMO_KEY is ON"), std::string::npos) << warning;
    }
  }
}

// The id is the SHA-256 of the DER that the check walks: keys crafted with every modulus
// size it takes from 2048 bits up for 70 bytes put the DER's end at every offset of
// SHA-256's last block, both sides of where its padding takes a second one.
TEST_F(RequestKeyCheck, TheIdIsOpensslsForEveryLength) {
  TVK_REQUIRE_DEPENDENCY(have_openssl_, kOpensslHint);
  for (int bytes = 256; bytes < 256 + 70; ++bytes) {
    const std::string name = "modulus" + std::to_string(bytes);
    SCOPED_TRACE(name);
    // An odd modulus of exactly `bytes` bytes, its top bit set.
    Craft(name, "n=INTEGER:0x" + std::string(2 * bytes - 2, 'C') + "B5\ne=INTEGER:65537\n");
    const std::string pem = Path(name) + ".pub.pem";
    const ProcessResult run = Check(pem, {});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(Flat(run.out), "-- " + KeyLine(8 * bytes, pem) + " ");
  }
}

// The real project, configured as an app team would: the check stops a build meant to
// ship, every build validates its key and names it, a build meant to ship that opts in to
// the demo key warns, and a build without the bridge embeds no key. Each configure that
// goes through runs twice in its folder: a cached configure says the same again.
TEST_F(RequestKeyCheck, TheProjectChecksWhenItConfigures) {
  TVK_REQUIRE_DEPENDENCY(have_openssl_, kOpensslHint);
  struct Case {
    std::string name;
    std::vector<std::string> settings;
    std::string message;  // in the output; empty: no request key line at all
    bool configures;
    bool warns;  // standard error holds the demo key's warning
  };
  const std::string own = Key("rsa2856");
  const Case cases[] = {
      {"release-demo",
       {"-DCMAKE_BUILD_TYPE=Release"},
       "The request key file " + kDemoKey + " is the demo key",
       false,
       false},
      {"debug-3072",
       {"-DCMAKE_BUILD_TYPE=Debug", "-DTVK_REQUEST_KEY_FILE=" + Key("rsa3072")},
       "the key is RSA, 3072 bits",
       false,
       false},
      {"release-own",
       {"-DCMAKE_BUILD_TYPE=Release", "-DTVK_REQUEST_KEY_FILE=" + own},
       "-- " + KeyLine(2856, own) + " ",
       true,
       false},
      {"release-demo-allowed",
       {"-DCMAKE_BUILD_TYPE=Release", "-DTVK_ALLOW_DEMO_KEY=ON"},
       "-- " + KeyLine(2048, kDemoKey) + " ",
       true,
       true},
      {"release-no-bridge",
       {"-DCMAKE_BUILD_TYPE=Release", "-DTVK_BUILD_BRIDGE=OFF"},
       "",
       true,
       false},
  };
  for (const Case &c : cases) {
    std::vector<std::string> command = {TVK_CMAKE,
                                        "-S",
                                        TVK_SOURCE_DIR,
                                        "-B",
                                        Path("build-" + c.name),
                                        "-G",
                                        TVK_GENERATOR,
                                        "-DCMAKE_C_COMPILER=" TVK_C_COMPILER,
                                        "-DCMAKE_CXX_COMPILER=" TVK_CXX_COMPILER,
                                        "-DTVK_BUILD_TESTS=OFF",
                                        "-DTVK_BUILD_TOOLS=OFF"};
    command.insert(command.end(), c.settings.begin(), c.settings.end());
    for (const char *round : {"first configure", "second configure"}) {
      SCOPED_TRACE(c.name + ", " + round);
      const ProcessResult run = RunProcess(command);
      const std::string output = Flat(run.out + run.err);
      EXPECT_EQ(run.status == 0, c.configures) << output;
      if (c.message.empty()) {
        EXPECT_EQ(output.find("request key"), std::string::npos) << output;
      } else {
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
      }
      const std::string warning = Flat(run.err);
      const bool warned = warning.find("CMake Warning") != std::string::npos &&
                          warning.find("is the demo key") != std::string::npos;
      EXPECT_EQ(warned, c.warns) << warning;
      if (!c.configures) {
        break;
      }
    }
  }
  // The key that was taken is the one compiled in, with its size.
  const std::string header = ReadFile(Path("build-release-own/generated/tvk_request_key.h"));
  EXPECT_NE(header.find("kRequestKeyModulusBits = 2856;"), std::string::npos) << header;
}

}  // namespace

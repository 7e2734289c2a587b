// SSH logins with short-lived certificates: the key and certificate files in
// the configuration directory, the certificate request, the argument list
// for the OpenSSH client, and the pieces ssh-config shares with ssh.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/failure.h"
#include "cli/frame/app.h"
#include "cli/frame/connect.h"
#include "ops/dns_port.h"

namespace tovi::cli {

inline constexpr std::string_view sshUserPattern = "^[A-Za-z0-9_][A-Za-z0-9_.-]{0,63}$";
inline constexpr std::string_view sshAddressPattern = "^[A-Za-z0-9:][A-Za-z0-9.:-]{0,254}$";
inline constexpr std::string_view kSSHKeyName = "ssh_key";
inline constexpr std::string_view kSSHCertDir = "ssh_certs";
inline constexpr std::string_view kSSHCertSuffix = "-cert.pub";
inline constexpr std::string_view kSSHUsage = "ssh 的格式是 tovi ssh <机器> [--project 项目] [ssh 的参数...]";
inline constexpr std::string_view kSSHRenewUsage = "ssh-renew 的格式是 tovi ssh-renew <项目> <机器>";
inline constexpr millis kSSHCertTimeout{25000};

bool validSSHUser(std::string_view user);
bool validSSHAddress(std::string_view address);

// dir/ssh_certs/PROJECT/MACHINE-cert.pub
std::string sshCertPath(std::string_view dir, std::string_view project, std::string_view machine);

// The refusal on a machine served by a local broker socket (code 2, no usage).
failure localDevice();

// s with every "%" doubled, so that OpenSSH's token expansion (of -i paths,
// option lines and exec commands) gives s back.
std::string doublePercent(std::string_view s);

// The path as an OpenSSH option line takes it: forward slashes, "%"
// doubled, double quotes round a blank, tab or single quote; a quote,
// backslash or line break cannot be written and fails.
result<std::string> configPath(std::string_view path);

// A leading --project taken off an argument list.
struct cutResult {
  std::string value;
  bool present = false;
  std::vector<std::string> rest;
};
result<cutResult> cutProject(std::span<const std::string> args);

struct sshArgs {
  std::string machine;
  std::string project;
  bool projectSet = false;
  std::vector<std::string> extra;  // for ssh, after the destination
};
result<sshArgs> parseSSHArgs(std::span<const std::string> args);

// What a successful issue gives: where to log in and with which files.
struct sshLogin {
  std::string user;
  std::string address;
  std::string keyPath;
  std::string certPath;

  // The arguments for ssh: the fixed options, the destination, then extra.
  result<std::vector<std::string>> sshArgv(const std::vector<std::string>& extra) const;
};

// Asks the broker for a certificate of the user's key for the machine,
// checks the answer and stores the certificate.
result<sshLogin> issueCert(const app& a, const client& c, std::string_view dir, std::string_view project,
                           std::string_view machine);

// A 400 whose message says the machine name exists in several projects.
bool severalProjects(const failure& f);
// A 403, 404 or 423: the broker will not issue this certificate.
bool brokerRefused(const failure& f);

// Removes the stored certificate of the requested project and machine
// (nothing without a project); a failure is only reported.
void forgetCert(const app& a, std::string_view dir, std::string_view project, std::string_view machine);

// The private key file under dir, made on first use; the raw public key.
result<std::string> sshKey(std::string_view dir);
// Makes a new key file at path; the key bytes now in place.
result<std::string> makeSSHKey(const std::string& path);
// Creates path with data unless it exists; the bytes in place either way.
result<std::string> createPrivateOnce(const std::string& path, std::string_view data);
// Makes an owner-only directory unless it already is one.
outcome makePrivateDir(const std::string& dir);

// "OP PATH: reason", the reason as the system gives it, in lower case.
std::string fileError(std::string_view op, std::string_view path, const std::error_code& ec);

// ssh-config: the OpenSSH configuration fragment with one alias per machine.

// The Windows short (8.3) form of an existing path.
using shortPathFn = std::function<result<std::string>(const std::string&)>;

// Every character is one that needs no quoting in an OpenSSH option line.
bool plainWord(std::string_view platformName, std::string_view s);

// The program the fragment runs for ssh-renew, and a warning (empty for
// none) when the executable's path cannot be written there.
struct renewProgramText {
  std::string program;
  std::string warning;
};
renewProgramText renewProgram(std::string_view platformName, std::string exe, const shortPathFn& shortPath);

std::string renewCommand(std::string_view program, std::string_view project, std::string_view machine);
std::string configArg(std::string_view text);

// The machines the caller may log in to, from the operation machine.list.
result<std::vector<ops::Machine>> listMachines(const app& a, const client& c, std::string_view project);

// The fragment; notes about skipped machines and the program go to notes.
result<std::string> sshConfigText(writer& notes, std::vector<ops::Machine> machines, std::string_view dir,
                                  const std::string& exe, std::string_view platformName, const shortPathFn& shortPath);

}  // namespace tovi::cli

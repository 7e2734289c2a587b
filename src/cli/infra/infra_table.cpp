// The infrastructure command table: every infrastructure command is one row,
// in the order of help, completion and the subcommand lists of messages.
#include <vector>

#include "cli/infra/infra.h"
#include "cli/infra/infra_rules.h"

namespace tovi::cli {
namespace {

using names = std::vector<std::string_view>;

// A CloudFront row: one site key, the project and the given options
// required, the revision checked where the row takes one.
infraCmd cloudFrontCommand(std::string_view words, std::string_view op, names given) {
  // given feeds the required options, the accepted ones and the choice of check. For cloudfront
  // unbind it is {"revision"}: project and revision are then required, both are accepted as
  // values, and checkRevision is set.
  names required{"project"};
  required.insert(required.end(), given.begin(), given.end());
  // Copied from required, so a required option is also an accepted one. dns-mode is added
  // afterwards and so stays optional.
  names values = required;
  if (op == "cloudfront.prepare") values.push_back("dns-mode");
  names bools;
  if (op == "cloudfront.prepare") bools = {"www"};
  if (op == "cloudfront.unbind") bools = {"cancel-pending"};
  bool revision = false;
  // Of the five CloudFront rows, ensure and status do not name revision and so end up with a null
  // check.
  for (std::string_view n : given) revision = revision || n == "revision";
  // The params lambda keeps op as a view after this function has returned, so op must refer to
  // text that lives as long as the table. The callers pass string literals; a temporary string
  // would leave the view dangling.
  return {.name = words,
          .op = op,
          .minPos = 1,
          .maxPos = 1,
          .values = std::move(values),
          .required = std::move(required),
          .bools = std::move(bools),
          .check = revision ? checkRevision : nullptr,
          .inProject = true,
          .params = [op](argList pos, const options& o, const bodyContext&) { return cloudFrontParams(op, pos, o); }};
}

// A row that takes only --project and sends the project.
infraCmd projectOnly(std::string_view words, std::string_view op, bool inProject) {
  // The position bounds are not set, so the defaults of infraCmd hold. inProject decides whether a
  // remote caller without a project is refused: machines passes false, the server and dns lists
  // pass true.
  return {.name = words, .op = op, .values = {"project"}, .inProject = inProject, .params = projectParams};
}

// A row of one server (or bucket, or domain) and --project.
infraCmd onOne(std::string_view words, std::string_view op, paramsFn params) {
  // Both bounds are 1, so the positional can be neither left out nor repeated. What it names is up
  // to the params function that the row passes in.
  return {.name = words,
          .op = op,
          .minPos = 1,
          .maxPos = 1,
          .values = {"project"},
          .inProject = true,
          .params = std::move(params)};
}

// A domain token row with an optional domain.
infraCmd domainToken(std::string_view words, std::string_view op) {
  // The lower bound of 0 lets the domain be left out, and domainTokenActionParams then gets an
  // empty positional list. domain token, which creates one, is written out separately because it
  // needs the domain.
  return {.name = words,
          .op = op,
          .minPos = 0,
          .maxPos = 1,
          .values = {"project"},
          .inProject = true,
          .params = domainTokenActionParams};
}

// project init sets neither inProject nor a project option, so settleProject does not go looking
// for a project in the repository on its behalf. project up and server create set egress, which
// makes submitInfra look up the public address first when it talks over the socket. Both also take
// no-tovi, the switch that submit drops and resends without when a broker does not know it.
std::vector<infraCmd> projectRows() {
  // The elements of an initializer list are const, so the vector copies the rows out of it.
  // infraCmd must therefore stay copyable.
  return {
      {.name = "project init",
       .op = "project.init",
       .minPos = 1,
       .maxPos = 1,
       .bools = {"up", "no-eip"},
       .check = checkProjectInit,
       .params = projectInitParams},
      {.name = "project up",
       .op = "project.up",
       .minPos = 0,
       .maxPos = 1,
       .values = {"zone", "project"},
       .bools = {"no-eip", "no-tovi"},
       .egress = true,
       .inProject = true,
       .projectArg = true,
       .params = projectUpParams},
      {.name = "project down",
       .op = "project.down",
       .maxPos = 1,
       .values = {"project"},
       .inProject = true,
       .projectArg = true,
       .params = projectParams},
      {.name = "project status",
       .op = "project.status",
       .reads = true,
       .maxPos = 1,
       .values = {"project"},
       .inProject = true,
       .projectArg = true,
       .params = projectParams},
      {.name = "server create",
       .op = "server.create",
       .values = {"project", "aws", "region", "type", "name", "disk"},
       .bools = {"no-eip", "no-tovi"},
       .check = checkServerDisk,
       .egress = true,
       .inProject = true,
       .params = serverCreateParams,
       .help = {{"aws", "账号", "使用的 AWS 账号（用 tovi accounts 查看）"},
                {"region", "区域", "AWS 区域"},
                {"type", "机型", "EC2 机型"},
                {"name", "名字", "服务器名字"},
                {"disk", "GiB", "磁盘大小（20 到 1000）"},
                {"no-eip", "", "不分配弹性 IP"},
                {"no-tovi", "", "不在服务器上安装 tovi"},
                {"project", "项目", kProjectHelp}}},
      {.name = "server resize",
       .op = "server.resize",
       .minPos = 1,
       .maxPos = 1,
       .values = {"type", "disk", "project"},
       .check = checkServerResize,
       .inProject = true,
       .params = serverResizeParams},
      onOne("server delete", "server.delete", serverActionParams),
      reading(projectOnly("server list", "server.list", true)),
      onOne("server stop", "server.stop", serverActionParams),
      onOne("server start", "server.start", serverActionParams),
      onOne("server reboot", "server.reboot", serverActionParams),
      onOne("server re-enroll", "server.re_enroll", serverActionParams),
      cloudFrontCommand("cloudfront ensure", "cloudfront.ensure", {"server"}),
      reading(cloudFrontCommand("cloudfront status", "cloudfront.status", {})),
      cloudFrontCommand("cloudfront prepare", "cloudfront.prepare", {"domain", "revision"}),
      cloudFrontCommand("cloudfront activate", "cloudfront.activate", {"change", "revision"}),
      cloudFrontCommand("cloudfront unbind", "cloudfront.unbind", {"revision"}),
  };
}

// A name under required or verbatim also stands under values, as with from and note of port open.
// Keep the lists in step when an option is renamed, since each holds its own copy of the name.
std::vector<infraCmd> networkRows() {
  // port open and port close take exactly two positionals, and the dns rows other than the list
  // take one. udp is a switch of port open alone; port close accepts no such option.
  return {
      {.name = "dns add",
       .op = "dns.add",
       .minPos = 1,
       .maxPos = 1,
       .values = {"to", "txt", "mx", "priority", "ttl", "project", "zone"},
       .bools = {"no-proxy"},
       .verbatim = {"txt"},
       .check = checkDNSAdd,
       .inProject = true,
       .params = dnsAddParams},
      {.name = "dns remove",
       .op = "dns.remove",
       .minPos = 1,
       .maxPos = 1,
       .values = {"project", "txt"},
       .verbatim = {"txt"},
       .check = checkDNSRemove,
       .inProject = true,
       .params = dnsRemoveParams},
      reading(projectOnly("dns list", "dns.list", true)),
      {.name = "port open",
       .op = "port.open",
       .minPos = 2,
       .maxPos = 2,
       .values = {"from", "note", "project"},
       .required = {"from", "note"},
       .bools = {"udp"},
       .verbatim = {"note"},
       .check = checkPortOpen,
       .inProject = true,
       .params = portOpenParams},
      {.name = "port close",
       .op = "port.close",
       .minPos = 2,
       .maxPos = 2,
       .values = {"project"},
       .check = checkPortClose,
       .inProject = true,
       .params = portCloseParams},
      reading(onOne("port list", "port.list", portListParams)),
  };
}

// domain onboard, add, remove and settings leave inProject unset, so settleProject lets a remote
// caller go on without a project. onboard and settings still accept --project, and a name given
// there is passed on.
std::vector<infraCmd> domainRows() {
  // The name is what the user types and op is what the post path is made of, and the two can
  // differ: domain token posts domain.token.create, accounts posts account.list. The words of
  // domain token also begin four longer names, so the lookup has to tell domain token rotate from
  // a token for a domain called rotate.
  return {
      {.name = "domain search",
       .op = "domain.search",
       .reads = true,
       .minPos = 1,
       .maxPos = 1,
       .values = {"limit", "cf", "gd", "nc", "project"},
       .check = checkDomainSearch,
       .inProject = true,
       .params = domainSearchParams},
      {.name = "domain buy",
       .op = "domain.buy",
       .minPos = 1,
       .maxPos = 1,
       .values = {"years", "cf", "gd", "nc", "project", "registrar"},
       .check = checkDomainBuy,
       .inProject = true,
       .params = domainBuyParams},
      {.name = "domain onboard",
       .op = "domain.onboard",
       .minPos = 1,
       .maxPos = 1,
       .values = {"registrar", "account", "cf", "project"},
       .required = {"registrar"},
       .bools = {"disable-auto-renew"},
       .check = checkDomainOnboard,
       .params = domainOnboardParams},
      reading(onOne("domain status", "domain.status", domainStatusParams)),
      {.name = "domain add", .op = "domain.add", .minPos = 1, .maxPos = 1, .values = {"cf"}, .params = domainAddParams},
      {.name = "domain remove", .op = "domain.remove", .minPos = 1, .maxPos = 1, .params = domainRemoveParams},
      {.name = "domain settings",
       .op = "domain.settings",
       .minPos = 1,
       .maxPos = 1,
       .values = {"project", "visitor-location-headers", "origin-pulls"},
       .check = checkDomainSettings,
       .params = domainSettingsParams},
      {.name = "domain token",
       .op = "domain.token.create",
       .minPos = 1,
       .maxPos = 1,
       .values = {"project"},
       .bools = {"read-only"},
       .inProject = true,
       .params = domainTokenCreateParams},
      reading(domainToken("domain token status", "domain.token.status")),
      domainToken("domain token rotate", "domain.token.rotate"),
      domainToken("domain token revoke-old", "domain.token.revoke_old"),
      domainToken("domain token delete", "domain.token.delete"),
      {.name = "accounts", .op = "account.list", .reads = true, .params = emptyParams},
      reading(projectOnly("machines", "machine.list", false)),
  };
}

}  // namespace

// The span looks into a static vector that is not changed after it is built, so the span and
// references to its rows stay valid between calls.
std::span<const infraCmd> infraCommands() {
  // Built on the first call. The language makes this initialization happen once even if several
  // threads arrive together.
  static const std::vector<infraCmd> rows = [] {
    std::vector<infraCmd> all;
    // The vectors in the braces are const, so part has to be a copy: only then can its rows be
    // taken by plain reference and moved out. The order of the four calls sets the order of the
    // whole table, so a new group belongs where help should show it.
    for (auto part : {projectRows(), networkRows(), domainRows(), serviceRows()})
      for (infraCmd& row : part) all.push_back(std::move(row));
    return all;
  }();
  return rows;
}

}  // namespace tovi::cli

// Help pages of the infrastructure commands and of ssh and ssh-config.
#include "cli/frame/help_pages.h"

namespace tovi::cli {
namespace {

// Builds the help pages for infrastructure and for logging in to servers, as data with no parsing
// or printing. Four builder functions each return a group of pages by value, and infraPages joins
// them once into a static table. Wording that several pages need is kept in constants, so that a
// parent page and its sub-command pages can't drift apart. The specs hold only views, which is why
// everything they point to is a literal or a constant with static lifetime. This constant closes
// the pages that also carry kApprovalWait.
constexpr std::string_view kCommonOptions =
    "公共选项：--project <项目>（或 $TOVI_PROJECT）、--json、--wait <时长>、--no-wait。\n";
// Goes before kCommonOptions in a tail, as on project, server and dns. It gives exit code 6 for a
// timeout and 7 for a refusal or expiry, which must agree with the status page in accessPages. The
// 10-minute default is also written in the next two constants and in the cloudfront tail, so
// change all four together.
constexpr std::string_view kApprovalWait =
    "需要审批的操作会一直等到有结果（默认最多 10 分钟）；超时退出码为 6，用 tovi status <ID> 续查；"
    "被拒绝或过期退出码为 7。\n";
// For pages whose synopsis already shows --project, such as the server actions; naming it again
// here would list it twice. It folds the waiting rule into one sentence and leaves out exit code
// 7.
constexpr std::string_view kAlsoOptions =
    "也支持 --json、--wait <时长>（默认 10m）和 --no-wait；需要审批时等到有结果，超时退出码为 6，用 tovi status "
    "<ID> 续查。\n";
// The variant for pages whose synopses don't show --project, such as port and s3. Choose between
// the two by looking at the synopsis; the remaining wording is the same and should be edited in
// both.
constexpr std::string_view kAlsoProjectOptions =
    "也支持 --project <项目>（或 $TOVI_PROJECT）、--json、--wait <时长>（默认 10m）和 --no-wait；需要审批时等到"
    "有结果，超时退出码为 6，用 tovi status <ID> 续查。\n";

// Each cloudfront synopsis is used twice, in the list on the parent page and alone on its own bare
// page. Unlike the text and tail strings, a synopsis has no line feed at its end.
constexpr std::string_view kCfEnsure = "tovi cloudfront ensure <站点> --project <项目> --server <服务器>";
// Takes no --revision, because this is the command whose answer supplies the revision that the
// next three ask for.
constexpr std::string_view kCfStatus = "tovi cloudfront status <站点> --project <项目>";
// The two literals join into one line, and the space after [--www] is what separates it from
// [--dns-mode. Drop it and the options run together.
constexpr std::string_view kCfPrepare =
    "tovi cloudfront prepare <站点> --project <项目> --domain <域名> --revision <版本> [--www] "
    "[--dns-mode managed|external]";
// --change names a change that prepare has made ready, so this step comes after prepare and needs
// both the change ID and a revision.
constexpr std::string_view kCfActivate =
    "tovi cloudfront activate <站点> --project <项目> --change <变更 ID> --revision <版本>";
// --cancel-pending is bracketed because it matters only when an unfinished change is to be
// cancelled as well.
constexpr std::string_view kCfUnbind =
    "tovi cloudfront unbind <站点> --project <项目> --revision <版本> [--cancel-pending]";

// Shared by the domain page and the domain token page. The flag is shown as optional because, as
// the latter explains, the token is read-only with or without it.
constexpr std::string_view kDomainToken = "tovi domain token <域名> [--read-only]";

// Makes a page with one synopsis, a description and the waiting note, for server actions that
// differ in nothing else. The views are stored as they are, not copied into strings, so pass
// literals or other text that lives as long as the static table. The text must end with its own
// line feed. Both synopsis flags stay false, so the given line is the only one shown.
helpPageSpec serverAction(std::string_view key, std::string_view synopsis, std::string_view text) {
  return {.key = key, .synopses = {synopsis}, .text = text, .tail = {kAlsoOptions}};
}

// The cloudfront page uses the described layout: its text ends in a colon and leads into the
// synopses, and the tail explains them. Its sub-pages are bare, with an empty text. server create
// is written out instead of using serverAction because it sets an option order, and that order
// must name every option its block lists, so extend it along with the synopsis. server list has no
// waiting note. The disk range of 20 to 1000 GiB appears on server, server resize and, in
// networkPages, paseo.
std::vector<helpPageSpec> projectAndServerPages() {
  return {
      {.key = "project",
       .synopses = {"tovi project init <名字> [--up [--no-eip]]",
                    "tovi project up [项目] [--zone 域名] [--no-eip] [--no-tovi]", "tovi project status [项目]",
                    "tovi project down [项目]"},
       .text = "登记、上下线与查看项目状态。init 按当前 git 仓库的远程地址登记项目，--up 接着直接上线（--no-eip "
               "只在 --up 时有用）；up 为项目开服务器并接入 tovi，--zone 指定域名，--no-eip 不分配弹性 IP，"
               "--no-tovi 不在服务器上安装 tovi；status 查看状态；down 下线。\n"
               "项目可以写成位置参数，也可以用 --project（两处都写时必须一致）。\n",
       .tail = {kApprovalWait, kCommonOptions}},
      {.key = "cloudfront",
       .synopses = {kCfEnsure, kCfStatus, kCfPrepare, kCfActivate, kCfUnbind},
       .text = "管理站点的固定 CloudFront 入口与独立域名：\n",
       .tail = {"ensure 为站点建立指向服务器的固定入口；status 查看站点和当前版本；prepare 准备绑定独立域名（--www "
                "同时绑定 www，--dns-mode 为 managed 或 external）；activate 启用准备好的变更；unbind 解绑独立域名"
                "（--cancel-pending 取消未完成的变更）。\n"
                "--project 必填（空值视为没写）；--revision 写 status 返回的正整数版本。也支持 --json、--wait <时长>"
                "（默认 10m）和 --no-wait。\n"},
       .layout = pageLayout::described},
      {.key = "cloudfront ensure", .synopses = {kCfEnsure}, .text = {}, .layout = pageLayout::bare},
      {.key = "cloudfront status", .synopses = {kCfStatus}, .text = {}, .layout = pageLayout::bare},
      {.key = "cloudfront prepare", .synopses = {kCfPrepare}, .text = {}, .layout = pageLayout::bare},
      {.key = "cloudfront activate", .synopses = {kCfActivate}, .text = {}, .layout = pageLayout::bare},
      {.key = "cloudfront unbind", .synopses = {kCfUnbind}, .text = {}, .layout = pageLayout::bare},
      {.key = "server",
       .synopses =
           {"tovi server create [--aws 账号] [--region 区域] [--type 机型] [--name 名字] [--disk GiB] [--no-eip] "
            "[--no-tovi]",
            "tovi server list", "tovi server resize <服务器> [--type 机型] [--disk GiB]", "tovi server stop <服务器>",
            "tovi server start <服务器>", "tovi server reboot <服务器>", "tovi server re-enroll <服务器>",
            "tovi server delete <服务器>"},
       .text = "管理项目的 EC2 服务器：创建（支持 ARM64 机型）、列出、变配机型或扩容磁盘、停止、启动、重启、重新接入 "
               "tovi 和删除。磁盘大小为 20 到 1000 GiB。运行 tovi help server <子命令> 查看详细说明。\n",
       .tail = {kApprovalWait, kCommonOptions}},
      {.key = "server create",
       .synopses =
           {"tovi server create [--aws 账号] [--region 区域] [--type 机型] [--name 名字] [--disk GiB] [--no-eip] "
            "[--no-tovi] [--project 项目]"},
       .text = "为项目创建一台 EC2 服务器（支持 ARM64 机型）并接入 tovi。\n",
       .optionOrder = {"--aws", "--region", "--type", "--name", "--disk", "--no-eip", "--no-tovi", "--project"},
       .tail = {kAlsoOptions}},
      serverAction("server resize", "tovi server resize <服务器> [--type 机型] [--disk GiB] [--project 项目]",
                   "变配服务器机型（--type）或扩容磁盘（--disk，20 到 1000 GiB），至少指定一项。\n"),
      serverAction("server stop", "tovi server stop <服务器> [--project 项目]", "停止服务器。\n"),
      serverAction("server start", "tovi server start <服务器> [--project 项目]", "启动已停止的服务器。\n"),
      serverAction("server reboot", "tovi server reboot <服务器> [--project 项目]", "重启服务器。\n"),
      serverAction("server re-enroll", "tovi server re-enroll <服务器> [--project 项目]", "让服务器重新接入 tovi。\n"),
      serverAction("server delete", "tovi server delete <服务器> [--project 项目]", "删除服务器。\n"),
      {.key = "server list",
       .synopses = {"tovi server list [--project 项目] [--json]"},
       .text = "列出项目的服务器。\n"},
  };
}

// The tails vary with what a page shows: dns takes the approval and common-option pair, while
// port, domain token and paseo-provider take the single sentence that includes --project. domain
// and paseo have an empty text and keep the default usage layout, so they consist of synopses
// alone. The container ID of paseo-provider add is bracketed because --host makes it optional. A
// key with a space, such as "domain token", names a sub-command page, and its words must be
// separated by exactly one space to match the other keys.
std::vector<helpPageSpec> networkPages() {
  return {
      {.key = "dns",
       .synopses = {"tovi dns add <主机名> --to <目标>|--txt <文本>|--mx <邮件服务器> [--priority N] [--ttl 秒] "
                    "[--no-proxy] [--zone 域名]",
                    "tovi dns remove <记录> [--txt 文本]", "tovi dns list"},
       .text = "管理 A/CNAME/TXT/MX 记录。add 的 --to（A/CNAME 记录）、--txt（TXT 记录）和 --mx（MX 记录）只能用一个；"
               "--priority 只用于 --mx（0 到 65535）；--ttl 只用于 --txt 或 --mx（秒数，如 60）；--no-proxy "
               "不经过 Cloudflare 代理；--zone 指定域名。\n"
               "remove 按记录名或 ID 删除，删除 TXT 记录时用 --txt 指定内容。--txt 的值可以以 - 开头。\n",
       .tail = {kApprovalWait, kCommonOptions}},
      {.key = "port",
       .synopses = {"tovi port open <服务器> <端口|起-止> --from <来源> --note <说明> [--udp]",
                    "tovi port close <服务器> <规则 ID>", "tovi port list <服务器>"},
       .text = "申请开关服务器的自定义端口。open 对 --from 指定的来源地址或网段开放一个端口或端口范围（如 8080 或 "
               "8000-8100，默认 TCP，--udp 为 UDP），--note 写明用途，两者都必填；close 按规则 ID 关闭（用 "
               "tovi port list <服务器> 查看）。\n",
       .tail = {kAlsoProjectOptions}},
      {.key = "domain",
       .synopses = {"tovi domain search <关键词> [--limit 1-20] [--cf 账号] [--gd 账号] [--nc 账号]",
                    "tovi domain buy <域名> [--years 1-10] [--registrar auto|cloudflare|godaddy|namecheap] [--cf 账号] "
                    "[--gd 账号] [--nc 账号]",
                    "tovi domain onboard <域名> --registrar godaddy|namecheap [--account 账号] [--cf 账号] "
                    "[--disable-auto-renew]",
                    "tovi domain status <域名>", "tovi domain add <域名> [--cf 账号]", "tovi domain remove <域名>",
                    "tovi domain settings <域名> [--visitor-location-headers on|off] [--origin-pulls on|off]",
                    kDomainToken, "tovi domain token status|rotate|revoke-old|delete [域名]"},
       .text = {}},
      {.key = "domain token",
       .synopses = {kDomainToken, "tovi domain token status [域名]", "tovi domain token rotate [域名]",
                    "tovi domain token revoke-old [域名]", "tovi domain token delete [域名]"},
       .text = "为域名创建只读 API Token（加不加 --read-only 都是只读），或者查看状态、轮换、吊销旧 Token、删除。\n",
       .tail = {kAlsoProjectOptions}},
      {.key = "accounts", .synopses = {"tovi accounts [--json]"}, .text = "列出可用的 AWS / Cloudflare 账号与域名。\n"},
      {.key = "machines",
       .synopses = {"tovi machines [--project 项目] [--json]"},
       .text = "列出你可以 SSH 登录的服务器；用 tovi ssh <机器> 登录，或者用 tovi ssh-config 生成 SSH 配置。\n"},
      {.key = "paseo",
       .synopses =
           {"tovi paseo create <名字> [--zone 域名] [--type 机型] [--disk 20-1000] [--aws 账号] [--region 区域] "
            "[--origins 来源,...] [--no-eip] [--no-tovi]",
            "tovi paseo adopt <服务器> --host <主机> [--restart]", "tovi paseo list", "tovi paseo password <服务器>",
            "tovi paseo rotate <服务器> [--restart]", "tovi paseo update <服务器> --version <版本> [--restart]"},
       .text = {}},
      {.key = "paseo-provider",
       .synopses = {"tovi paseo-provider add <服务器> [容器 ID] --agent claude|codex|agy [--host] [--label 标签] "
                    "[--version 版本] [--country 国家]",
                    "tovi paseo-provider list <服务器>", "tovi paseo-provider check <服务器>",
                    "tovi paseo-provider update <服务器> <ID> --version <版本>",
                    "tovi paseo-provider remove <服务器> <ID> [--purge] [--force]",
                    "tovi paseo-provider login <服务器> <ID>"},
       .text = "管理 Paseo 服务器上的 Provider（支持 Claude/Codex 容器）。add 需要容器 ID，装在服务器本机的用 --host"
               "（可以不写 ID），--agent 只能是 claude、codex 或 agy；list 列出、check 检查 Provider；update "
               "更新版本；remove 删除（可加 --purge、--force）；login 显示指定 Provider 的登录方式。\n",
       .tail = {kAlsoProjectOptions}},
  };
}

// ses, s3 and rekognition follow one pattern: env prints export statements, creds shows the
// credentials, and run passes the variables to a command without a shell. The common tail offers
// --json and --no-wait for the whole page, so each text has to say that run does not take them.
// The variable lists are written by hand and differ: for rekognition, env prints four names and
// run adds three AWS_ ones, so the command receives seven.
std::vector<helpPageSpec> managedServicePages() {
  return {
      {.key = "ses",
       .synopses = {"tovi ses setup [--zone 域名] [--aws 账号] [--region 区域] [--mail-from 子域名] [--dmarc]",
                    "tovi ses status [--zone 域名] [--region 区域]",
                    "tovi ses production-access [--zone 域名] [--region 区域] [--website-url 网址] "
                    "[--mail-type TRANSACTIONAL|MARKETING] [--contact-email 邮箱,...] [--use-case 说明]",
                    "tovi ses events --config-set <名字> --endpoint <地址> [--types 类型,...] [--topic 主题] "
                    "[--aws 账号] [--region 区域]",
                    "tovi ses run [--zone 域名] [--region r] [--redact] -- <命令> [参数...]",
                    "tovi ses env [--zone 域名] [--region 区域] [--json]",
                    "tovi ses creds [--zone 域名] [--region 区域] [--json]",
                    "tovi ses rotate [--zone 域名] [--region 区域]",
                    "tovi ses revoke-old [--zone 域名] [--region 区域]",
                    "tovi ses delete [--zone 域名] [--region 区域]"},
       .text = "AWS SES 发信管理：setup 为域名开通发信（--mail-from 设置发信子域名，--dmarc 同时配置 DMARC）；status "
               "查看状态；production-access 申请正式发信权限（没写 --use-case 时在终端里询问）；events 把发信事件"
               "推送到 --endpoint（--config-set 和 --endpoint 必填）；rotate 轮换密钥，revoke-old 吊销旧密钥，delete "
               "删除。\n"
               "env 输出托管凭证的 export 语句（SMTP_HOST、SMTP_PORT、SMTP_USER、SMTP_PASS、SES_FROM_DOMAIN、"
               "AWS_REGION、AWS_ACCESS_KEY_ID、AWS_SECRET_ACCESS_KEY），creds 显示凭证（含明文）；run 注入这些变量后"
               "直接运行命令（不经过 shell），子进程退出码原样返回，--redact 把输出里的密钥替换为 "
               "[REDACTED:<ENV>]，run 不支持 --json 和 --no-wait。\n",
       .tail = {kAlsoProjectOptions}},
      {.key = "s3",
       .synopses =
           {"tovi s3 create <名字> [--aws 账号] [--region 区域] [--cors 来源,...] [--public-read] [--versioning]",
            "tovi s3 list", "tovi s3 status <名字>",
            "tovi s3 update <名字> [--public-read|--private] [--versioning|--no-versioning] "
            "[--cors 来源,...|--clear-cors] [--abort-incomplete-multipart-days N] [--expire-prefix 前缀 --days N] "
            "[--clear-lifecycle] [--sync-policy]",
            "tovi s3 run <名字> [--redact] -- <命令> [参数...]", "tovi s3 env <名字> [--json]",
            "tovi s3 creds <名字> [--json]", "tovi s3 rotate <名字>", "tovi s3 revoke-old <名字>",
            "tovi s3 delete <名字> [--force]"},
       .text = "AWS S3 存储管理：create 创建存储桶（--public-read 公开读，--versioning 开启版本控制，--cors "
               "允许的来源，多个用逗号隔开）；update 至少改一项，天数为 1 到 3650，--expire-prefix 和 --days "
               "必须同时提供；rotate 轮换密钥，revoke-old 吊销旧密钥，delete 删除（--force 强制）。\n"
               "env 输出托管凭证的 export 语句（S3_BUCKET、S3_REGION、AWS_REGION、AWS_ACCESS_KEY_ID、"
               "AWS_SECRET_ACCESS_KEY），creds 显示凭证（含明文）；run 注入这些变量后直接运行命令（不经过 shell），"
               "子进程退出码原样返回，--redact 把输出里的密钥替换为 [REDACTED:<ENV>]，run 不支持 --json 和 "
               "--no-wait。\n",
       .tail = {kAlsoProjectOptions}},
      {.key = "rekognition",
       .synopses = {"tovi rekognition setup --collection <面孔库> [--aws 账号] [--region 区域]",
                    "tovi rekognition list", "tovi rekognition status [--collection 面孔库] [--region 区域]",
                    "tovi rekognition run [--collection 面孔库] [--region r] [--redact] -- <命令> [参数...]",
                    "tovi rekognition env [--collection 面孔库] [--region 区域] [--json]",
                    "tovi rekognition creds [--collection 面孔库] [--region 区域] [--json]",
                    "tovi rekognition rotate [--collection 面孔库] [--region 区域]",
                    "tovi rekognition revoke-old [--collection 面孔库] [--region 区域]",
                    "tovi rekognition delete [--collection 面孔库] [--region 区域]"},
       .text = "AWS Rekognition 托管凭证：setup 创建面孔库（--collection 必填）；list 列出，status 查看；rotate "
               "轮换密钥，revoke-old 吊销旧密钥，delete 删除。\n"
               "env 输出 REKOGNITION_ACCESS_KEY_ID、REKOGNITION_SECRET_ACCESS_KEY、REKOGNITION_REGION、"
               "REKOGNITION_COLLECTION 的 export 语句，creds 显示凭证（含明文）；run 注入这些变量以及 "
               "AWS_ACCESS_KEY_ID、AWS_SECRET_ACCESS_KEY、AWS_REGION 后直接运行命令（不经过 shell），子进程退出码"
               "原样返回，--redact 把输出里的密钥替换为 [REDACTED:<ENV>]，run 不支持 --json 和 --no-wait。\n",
       .tail = {kAlsoProjectOptions}},
  };
}

// status is where the waiting notes above send a user whose wait ended with code 6. It looks once
// unless --wait is given, so it can return 6 again while the request is pending. ssh and
// ssh-config take their synopses from the usage rows. Both state the five-minute certificate life,
// and ssh-config also notes that it ignores $TOVI_PROJECT: without --project it covers every
// project.
std::vector<helpPageSpec> accessPages() {
  return {
      {.key = "status",
       .synopses = {"tovi status <请求 ID> [--wait 时长] [--json]"},
       .text = "查询审批或异步请求的状态：默认只查一次，--wait 指定最多等多久（如 30s、10m）。\n"
               "退出码：成功 0，失败 1，被拒绝或过期 7，仍在等待审批或执行中 6。\n"},
      {.key = "ssh",
       .usageSynopsis = true,
       .text = "用短时 SSH 证书登录服务器：向 broker 申请一张只对这台机器有效的证书（5 分钟有效），再用它运行 "
               "ssh。私钥保存在配置目录里，第一次使用时生成，不离开这台电脑。\n"
               "--project 写在机器名前后都可以；ssh 自己的选项写在机器名后面，原样传给 ssh。ssh 的退出码原样返回。\n"
               "只能在员工电脑（远程 mTLS）上使用，需要安装 OpenSSH 客户端；本机设备请直接用 ssh（ssh-agent "
               "会给证书）。用 tovi machines 查看可登录的机器。\n"},
      {.key = "ssh-config",
       .usageSynopsis = true,
       .text = "输出 ~/.ssh 配置片段：每台可登录的机器一个别名 tovi-<项目>-<机器>，ssh、scp、rsync 和编辑器的远程"
               "开发都能用；每次连接前自动换一张只含这台机器的新证书（5 分钟有效）。\n"
               "把输出放在 ~/.ssh/config 的最前面，或者存成文件再用 Include 引入；机器有变化后重新生成。不写 "
               "--project 时包含全部项目（不读取 $TOVI_PROJECT）。只能在员工电脑上使用。\n"},
  };
}

}  // namespace

// Gives the four groups as one table. Call this rather than the builders, which make new vectors
// each time.
const std::vector<helpPageSpec>& infraPages() {
  // The lambda runs during the first call only, and the language makes concurrent first callers
  // wait for it. It lets the vector be filled by a loop and still be const afterwards.
  static const std::vector<helpPageSpec> pages = [] {
    std::vector<helpPageSpec> all;
    // The order in the braces becomes the page order of the table. Elements of an initializer list
    // are const, so the pages are copied, not moved; that costs little, as it happens once and the
    // text itself is only viewed. A new builder must be added here, or its pages never reach the
    // table. Keys are not compared, so keep them unique across the groups.
    for (auto part : {projectAndServerPages(), networkPages(), managedServicePages(), accessPages()})
      all.insert(all.end(), part.begin(), part.end());
    // The groups are gone after this point, but their pages live on as copies whose views point to
    // static text.
    return all;
  }();
  return pages;
}

}  // namespace tovi::cli

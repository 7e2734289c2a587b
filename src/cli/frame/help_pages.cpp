// Help pages of the credential, knowledge-sync and life-cycle commands.
#include "cli/frame/help_pages.h"

namespace tovi::cli {

// Holds two tables of help text as static data, one for credentials and knowledge sync, the other
// for joining and maintaining a client. Each function builds its table on its first call and hands
// out the same vector by reference from then on, so callers may keep the reference or views into
// it. The tables share no state and can be asked for in either order. Pages that set a synopsis
// flag leave their command lines to the usage rows and sub-word entries, so only the prose is kept
// here.
const std::vector<helpPageSpec>& credentialPages() {
  // Designated initializers must follow the member order of helpPageSpec, so a new field goes in
  // its declared place, not at the end. get sets no flag, so its written synopsis is the only one.
  // The limits are plain prose that nothing here enforces, and some recur: wiki and skill both
  // state the 64-character name rule. For skill add the total is the tighter limit, as four files
  // of 512 KiB already make 2 MiB, long before 200 files. The env page refers to list for project
  // precedence, so keep that paragraph there.
  static const std::vector<helpPageSpec> pages = {
      {.key = "whoami",
       .usageSynopsis = true,
       .text = "显示当前已认证的身份、类型（容器/宿主机/员工主机/服务器主机）以及 broker 冻结状态。\n"},
      {.key = "doctor",
       .usageSynopsis = true,
       .text = "诊断这台机器能否正常使用 tovi：连接方式（本机 Socket 或远程 mTLS）、客户端证书有效期、broker "
               "连通性与能力、当前身份与冻结状态、当前 git 仓库对应的项目、SSH 配置与技能同步，每项一行"
               "（✓ 正常、! 警告、✗ 失败、- 跳过）。\n"
               "退出码：没有失败项为 0，有失败项为 1，找不到或连不上 broker 为 3，身份查询失败时为该失败的退出码"
               "（如 broker 已冻结为 4）；警告不影响退出码。\n"
               "--json 以 JSON 输出报告（client_version、platform、ok、checks）。\n"},
      {.key = "list",
       .usageSynopsis = true,
       .text = "列出当前可用的凭证（名字、环境变量名、备注、来源层级），不输出任何密文值。\n"
               "项目优先级：--project > $TOVI_PROJECT > git 仓库（员工机）/ 当前目录（本机设备）。\n"},
      {.key = "get",
       .synopses = {"tovi get <凭证名> [变量名] [--project 项目] [--json]"},
       .text = "读取单条凭证。仅含一个字段或指定变量名时输出原始值，否则输出 export 语句。\n"
               "注意：不要直接打印到终端，请在命令替换中使用（如 X=\"$(tovi get openrouter)\" && export X）。\n"},
      {.key = "env",
       .usageSynopsis = true,
       .text = "输出当前项目可用的全部凭证变量：默认（--format sh）为 export 语句，--format dotenv 为 KEY=VALUE "
               "行，--json 为 JSON；--format 和 --json 不能一起用。\n"
               "系统保留或格式不对的变量名会被拒绝，这时什么也不输出。项目优先级同 tovi list。\n"
               "注意：输出含密文，仅用于 eval \"$(tovi env)\" 或重定向到安全的文件；推荐改用 tovi run 注入。\n"},
      {.key = "run",
       .usageSynopsis = true,
       .text = "注入凭证变量后直接执行命令（不经过 shell），子进程退出码原样返回。\n"},
      {.key = "sync",
       .usageSynopsis = true,
       .text = "把 broker 分配给当前 git 工作树所属项目的 skill 同步到 .claude/skills 和 .agents/skills：内置的 "
               "tovi skill，以及全局、项目与个人层的 skill（共享 wiki 作为名为 wiki 的 skill 下发）。\n"
               "同步来的目录通过 .git/info/exclude 排除在版本库之外；不再分配的受管 skill 会被删除，"
               "项目自己的同名目录保持不动。\n"
               "--dir 指定工作树里的目录（默认当前目录），--json 以 JSON 输出同步报告。\n"
               "不在 git 仓库里、仓库的根是主目录，或同一工作树里另一个同步 5 秒内没有结束时不同步，退出码仍为 0。\n"},
      {.key = "wiki",
       .subSynopses = true,
       .text = "管理你的个人 wiki 页面，或把页面提议共享到项目或全局。\n"
               "add 上传一页 Markdown：--file 指定文件，否则读取标准输入，正文最多 512 KiB；正文没有开头几行"
               "（---）时，用 --title（默认为页面名）和 --summary 生成。\n"
               "rm 删除个人页面；push 把已有的个人页面提议到当前 git 仓库所属的项目，加 --to-global "
               "提议到全局。\n"
               "add 和 rm 加 --to-project 或 --to-global 时改为向项目或全局提议，批准后生效；这两个选项不带值，"
               "写在名字后面。-m 写提交说明。\n"
               "页面名字由小写字母、数字和 - 组成，以字母或数字开头，最长 64 个字符。个人内容在下次 tovi sync "
               "后生效；用 tovi proposals 查看提议状态。\n"},
      {.key = "skill",
       .subSynopses = true,
       .text = "管理你的个人 skill，或向当前 git 仓库所属的项目提议（skill 不能推送到全局）。\n"
               "add 上传一个目录，目录名就是 skill 名字：最多 200 个文件，每个不超过 512 KiB，合计不超过 2 MiB；"
               ".git、符号链接等非普通文件不上传，tovi 同步来的目录不能上传。\n"
               "rm 删除个人 skill；push 把已有的个人 skill 提议到项目。add 和 rm 加 --to-project（不带值，"
               "写在参数后面）时改为向项目提议，批准后生效。-m 写提交说明。\n"
               "skill 名字由小写字母、数字和 - 组成，以字母或数字开头，最长 64 个字符。个人 skill 的变更可能"
               "需要本人确认，在下次 tovi sync 后生效。\n"},
      {.key = "proposals",
       .usageSynopsis = true,
       .text = "列出你提交的 wiki 与 skill 提议及其状态（待批准、已批准、已拒绝、已合并、已被新的提议替换），"
               "被拒绝的提议附上理由。\n"},
  };
  // The reference stays valid after return only because the vector is static.
  return pages;
}

// Works like credentialPages, with a separate table that is first built when this function is
// called.
const std::vector<helpPageSpec>& lifecyclePages() {
  // enroll combines both sources of synopses: the usage row comes first, then the --token-file
  // form written here. That form drops the token from the positional arguments, which leaves
  // address, host name and CA fingerprint. In the completion text the indented shell lines are
  // meant to be copied, so their escaped quotes and spaces matter: \"${fpath[1]}/_tovi\" is shown
  // with plain quotes.
  static const std::vector<helpPageSpec> pages = {
      {.key = "enroll",
       .usageSynopsis = true,
       .synopses = {"tovi enroll --token-file <文件|-> <地址> <主机名> <CA指纹> [--force]"},
       .text = "照后台给的接入命令，用一次性接入令牌把这台电脑接入 broker（成为员工电脑）：生成私钥和证书请求，"
               "只信任指纹匹配的 CA，把身份写入配置目录（$TOVI_CONFIG_DIR，默认为用户配置目录下的 tovi）。\n"
               "地址形如 https://主机[:端口]；CA 指纹是 64 位十六进制的 SHA-256 指纹。以 - 开头的参数要写在 -- "
               "后面。\n"
               "--force 在已经接入过的电脑上重新接入；--token-file 从文件读取 token（- 为标准输入，最多读 4096 "
               "字节），这时只需地址、主机名和 CA 指纹三个参数。\n"},
      {.key = "join",
       .usageSynopsis = true,
       .text = "发起自助接入申请：回答账号名和主机名后显示核对码，在后台确认或等管理员批准后自动保存身份；"
               "新账号会显示一次初始登录密码。\n"
               "必须在你自己的终端里运行，不能由 agent 代跑。最多等 24 小时；中途退出不会撤回申请，再运行 "
               "tovi join 会接着等。\n"
               "地址形如 https://主机[:端口]。--force 用于已经接入过的电脑重新接入（重装）。\n"},
      {.key = "plugin",
       .usageSynopsis = true,
       .text = "导出 Paseo 插件到配置目录并打印安装步骤（v2 原生支持 mTLS）。\n"},
      {.key = "update", .usageSynopsis = true, .text = "立即检查并更新 tovi 客户端二进制（验签后原子替换）。\n"},
      {.key = "completion",
       .usageSynopsis = true,
       .text = "输出所选 shell 的自动补全脚本，例如：\n"
               "  bash：source <(tovi completion bash)\n"
               "  zsh：tovi completion zsh > \"${fpath[1]}/_tovi\"\n"
               "  fish：tovi completion fish | source\n"
               "  PowerShell：tovi completion powershell | Out-String | Invoke-Expression\n"},
      {.key = "help",
       .usageSynopsis = true,
       .text = "查看 tovi 总体用法，或查看指定命令/子命令的详细说明（也支持在命令后加 -h / --help）。\n"},
      {.key = "version", .usageSynopsis = true, .text = "显示当前 tovi 客户端版本号。\n"},
  };
  // Every call returns this same object, and const keeps callers from changing pages that others
  // read.
  return pages;
}

}  // namespace tovi::cli

// The domain search, purchase, state, zone, onboarding and settings views.
#include "cli/infra/domain_views.h"

#include <vector>

#include "base/format.h"
#include "base/text.h"
#include "cli/frame/view_text.h"
#include "cli/infra/infra_render.h"

namespace tovi::cli {
namespace {

constexpr std::string_view kNoPrice = "—";

// The label of an outside registrar; empty for any other value.
std::string_view registrarLabel(std::string_view registrar) {
  // The match is exact and lower-case. writeDomainBought reads the empty result as a purchase at
  // Cloudflare, while writeDomainOnboard falls back to the raw value.
  if (registrar == "godaddy") return "GoDaddy";
  if (registrar == "namecheap") return "Namecheap";
  return {};
}

// Why Cloudflare will not sell an offer, as the line says it and as a note
// says it; both empty when it will.
struct refusal {
  std::string full;
  std::string brief;
};

bool isPremium(const ops::DomainOffer& o) { return equalFoldASCII(o.Tier, "premium"); }

// Must stay the exact opposite of cloudflareRefusal: both test the same three conditions, so the
// refusal is filled in just when this is false. An empty currency stands for a missing price.
bool cloudflareSells(const ops::DomainOffer& o) { return o.Registrable && !isPremium(o) && !o.Currency.empty(); }

// The order decides which reason wins: an offer that is both unregistrable and premium shows its
// Reason, not the premium text.
refusal cloudflareRefusal(const ops::DomainOffer& o) {
  if (!o.Registrable) return {"不能注册（" + printable(o.Reason) + "）", printable(o.Reason)};
  if (isPremium(o)) return {"premium，不能用 tovi 购买", "premium，不能用 tovi 购买"};
  if (o.Currency.empty()) return {"没有价格，不能用 tovi 购买", "没有价格"};
  return {};
}

// Which registrars' columns the comparison layout shows.
struct columns {
  bool gd = false;
  bool nc = false;
  bool any() const { return gd || nc; }
};

// One offer that a registrar sells, or gives a reason about, turns its column on for the whole
// result, so the lines share one layout.
columns columnsOf(const std::vector<ops::DomainOffer>& offers) {
  columns c;
  for (const auto& o : offers) {
    c.gd = c.gd || o.GDRegistrable || !o.GDReason.empty();
    c.nc = c.nc || o.NCRegistrable || !o.NCReason.empty();
  }
  return c;
}

// Used when no offer has GoDaddy or Namecheap data. The checks run in the same order as in
// cloudflareRefusal, and a sellable name also gets its renewal price.
std::string cloudflareOnlyLine(const ops::DomainOffer& o) {
  const std::string name = printable(o.Name);
  if (!o.Registrable) return format("%s  不能注册（%s）", name, printable(o.Reason));
  if (isPremium(o)) return format("%s  premium，不能用 tovi 购买", name);
  if (!o.Currency.empty())
    return format("%s  %s  续费 %s", name, money(o.PriceCents, o.Currency), money(o.RenewalCents, o.Currency));
  return format("%s  没有价格，不能用 tovi 购买", name);
}

// The other registrars' reasons for an offer, as notes.
std::vector<std::string> registrarNotes(const ops::DomainOffer& o, columns c) {
  std::vector<std::string> notes;
  // A registrar that sells the name gets no note, even if a reason is present.
  const std::string gdWhy = o.GDRegistrable ? std::string() : printable(o.GDReason);
  const std::string ncWhy = o.NCRegistrable ? std::string() : printable(o.NCReason);
  if (c.gd && !gdWhy.empty()) notes.push_back("GoDaddy：" + gdWhy);
  if (c.nc && !ncWhy.empty()) notes.push_back("Namecheap：" + ncWhy);
  return notes;
}

// The seller flag, not the amount, marks a missing price, so a zero price from a seller is still
// printed as money.
std::string priceOr(bool sells, std::int64_t cents, std::string_view currency) {
  return sells ? money(cents, currency) : std::string(kNoPrice);
}

std::string comparisonLine(const ops::DomainOffer& o, columns c) {
  const std::string name = printable(o.Name);
  const bool cfOK = cloudflareSells(o);
  const refusal no = cloudflareRefusal(o);
  // Nobody sells the name, so the prices would all be dashes and the line gives reasons instead:
  // for the reasons taken and used it reads 不能注册（taken）；GoDaddy：used after the name. cfOK is false
  // here, so no.full is filled in.
  if (!cfOK && !o.GDRegistrable && !o.NCRegistrable) {
    const auto notes = registrarNotes(o, c);
    if (notes.empty()) return format("%s  %s", name, no.full);
    return format("%s  %s；%s", name, no.full, joinTexts(notes, "；"));
  }
  std::vector<std::string> notes;
  // The short form is enough because the prefix already names Cloudflare.
  if (!cfOK) notes.push_back("Cloudflare：" + no.brief);
  for (auto& n : registrarNotes(o, c)) notes.push_back(std::move(n));
  const std::string suffix = notes.empty() ? std::string() : "（" + joinTexts(notes, "；") + "）";
  const std::string cf = priceOr(cfOK, o.PriceCents, o.Currency);
  // Registrar amounts are formatted as USD, while Cloudflare's carries the currency of the offer.
  const std::string gd = priceOr(o.GDRegistrable, o.GDFirstCents, "USD");
  const std::string nc = priceOr(o.NCRegistrable, o.NCFirstCents, "USD");
  const std::string cheaper = o.Cheaper.empty() ? std::string(kNoPrice) : printable(o.Cheaper);
  if (c.gd && c.nc)
    return format("%s  Cloudflare %s  GoDaddy %s  Namecheap %s  便宜：%s%s", name, cf, gd, nc, cheaper, suffix);
  if (c.gd) return format("%s  Cloudflare %s  GoDaddy %s  便宜：%s%s", name, cf, gd, cheaper, suffix);
  // Reached with nc alone set, because writeDomainOffers calls this function just when any() is
  // true.
  return format("%s  Cloudflare %s  Namecheap %s  便宜：%s%s", name, cf, nc, cheaper, suffix);
}

std::string onOff(bool on) { return on ? "on" : "off"; }

}  // namespace

// An empty result returns before the unavailable-registrar lines. Otherwise the layout is chosen
// once from all offers, ahead of the loop.
void writeDomainOffers(std::string& b, const ops::DomainSearchResult& r) {
  if (r.Offers.empty()) {
    addLine(b, "没有找到能买的域名");
    return;
  }
  if (!r.GoDaddyWhyNot.empty()) addLine(b, format("GoDaddy 不可用：%s", printable(r.GoDaddyWhyNot)));
  if (!r.NamecheapWhyNot.empty()) addLine(b, format("Namecheap 不可用：%s", printable(r.NamecheapWhyNot)));
  const columns c = columnsOf(r.Offers);
  for (const auto& o : r.Offers) addLine(b, c.any() ? comparisonLine(o, c) : cloudflareOnlyLine(o));
}

// An empty label is treated as a purchase at Cloudflare itself; an outside registrar adds its
// account to the place and brings the renewal and nameserver lines further down.
void writeDomainBought(std::string& b, const ops::DomainBought& r) {
  const std::string_view label = registrarLabel(r.Registrar);
  std::string place = "Cloudflare 账号 " + r.CF;
  if (!label.empty()) {
    std::string named(label);
    if (!r.RegistrarAccount.empty()) named += "（" + r.RegistrarAccount + "）";
    place = named + "，DNS 在 Cloudflare 账号 " + r.CF;
  }
  // More than one year turns the charge into an upper bound: 1 year prints 扣款, 2 years print 扣款最多.
  addLine(b, format("已买下 %s（%s，%d 年，%s%s，%s 到期）", r.Domain, place, r.Years,
                    r.Years > 1 ? "扣款最多 " : "扣款 ", money(r.AmountCents, r.Currency), dateLocalText(r.ExpiresAt)));
  addLine(b, printable(r.Note));
  if (!label.empty()) {
    addLine(b, r.AutoRenewOff ? std::string("自动续费：已关") : format("自动续费：没关掉，请到 %s 后台关掉", label));
    addLine(b, r.NameServersSet ? format("nameserver：已改，zone 状态 %s", printable(r.ZoneStatus))
                                : std::string("nameserver：没改成，tovi 会自动重试"));
  }
  if (r.MainZone) addLine(b, format("已设成项目 %s 的主域名", r.Project));
}

void writeDomainStatus(std::string& b, const ops::DomainStatusResult& r) {
  addLine(b, format("域名：%s", printable(r.Domain)));
  if (!r.Project.empty()) addLine(b, format("项目：%s", printable(r.Project)));
  if (!r.Registrar.empty()) addLine(b, format("注册商：%s", printable(r.Registrar)));
  addLine(b, format("Zone 状态：%s（DNS %s）", printable(r.ZoneStatus), r.DNSActive ? "已生效" : "未生效"));
  if (!r.ZoneID.empty()) addLine(b, format("Zone ID：%s", printable(r.ZoneID)));
  if (!r.NameServers.empty()) addLine(b, format("当前 Nameservers：%s", printable(joinTexts(r.NameServers, ", "))));
  if (!r.ExpectedNameServers.empty())
    addLine(b, format("期望 Cloudflare Nameservers：%s", printable(joinTexts(r.ExpectedNameServers, ", "))));
  // There are three states: an absent value prints nothing, so unknown is not shown as off; the
  // dereference gives the setting itself.
  if (r.AutoRenew) addLine(b, format("自动续费：%s", *r.AutoRenew ? "已开启" : "已关闭"));
  if (r.ExpiresAt) addLine(b, format("到期时间：%s", dateUTCText(*r.ExpiresAt)));
}

void writeDomain(std::string& b, const ops::Domain& r) {
  addLine(b, format("域名：%s", r.Name));
  addLine(b, format("状态：%s", r.Status));
  addLine(b, format("Cloudflare 账号：%s", r.CF));
  if (r.Protected) addLine(b, "受保护：是");
  // Skipped when there are no servers to set, so the heading does not stand alone.
  if (!r.NameServers.empty()) {
    addLine(b, "要在域名注册商那里设置的 nameserver：");
    for (const auto& ns : r.NameServers) addLine(b, format("  %s", ns));
  }
  addNote(b, r.Note);
}

void writeDomainOnboard(std::string& b, const ops::DomainOnboardResult& r) {
  const std::string_view known = registrarLabel(r.Registrar);
  // An unknown registrar is shown by its raw text. The view points into r, which outlives this
  // call.
  const std::string_view label = known.empty() ? std::string_view(r.Registrar) : known;
  addLine(b, format("%s %s（注册商 %s 账号 %s → Cloudflare 账号 %s）",
                    r.ReusedZone ? "已复用 Cloudflare Zone" : "已接入 Cloudflare", printable(r.Domain), label,
                    printable(r.Account), printable(r.CF)));
  if (!r.ZoneStatus.empty()) addLine(b, format("zone 状态：%s", printable(r.ZoneStatus)));
  if (!r.NameServers.empty()) {
    const std::string servers = joinTexts(r.NameServers, "、");
    // Both texts list the target servers; the flag decides between done and still switching, and
    // an empty list gives no line.
    addLine(b, r.NameServersSet ? format("nameserver：已切换为 %s", servers)
                                : format("nameserver：切换进行中（目标 %s）", servers));
  }
  if (!r.Project.empty()) addLine(b, format("已绑定到项目：%s", printable(r.Project)));
  if (r.AutoRenewOff) addLine(b, "自动续费：已关闭");
  if (!r.Note.empty()) addLine(b, printable(r.Note));
}

void writeDomainSettings(std::string& b, const ops::DomainSettingsResult& r) {
  addLine(b, format("域名：%s（Cloudflare 账号 %s）", r.Domain, r.CF));
  // Both switches are printed either way, so off is stated instead of being left out.
  addLine(b, format("Add visitor location headers：%s", onOff(r.VisitorLocationHeaders)));
  addLine(b, format("Authenticated Origin Pulls：%s", onOff(r.OriginPulls)));
  addNote(b, r.Note);
}

}  // namespace tovi::cli

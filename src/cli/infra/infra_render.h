// Text of an operation's result. formatResult picks the result record and
// its writer by the exact operation name, decodes the raw result into the
// record and lets the writer build the text; an operation it does not know
// prints the result re-indented. The line builders below are shared by the
// writers of every result view.
//
// Adding a writer: declare it in the view's header, then add one row to
// kWriters in infra_render.cpp:
//   {{"server.list"}, renderWith<std::vector<Server>>(writeServers)},
// A writer appends whole lines to the builder and cannot fail; a writer that
// takes the remote-caller flag has it as its last parameter.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "ops/request.h"

namespace tovi::cli {

// Renderers a row may bring in place of formatResult.
struct resultView {
  // Raw result and remote-caller flag in, the text for standard output out.
  std::function<result<std::string>(std::string_view, bool)> text;
  // When set, replaces the request body in --json output of a succeeded request.
  std::function<result<std::string>(std::string_view)> asJSON;
};

// The whole text for standard output, or the decoding error of the chosen
// record (the default path: the re-indentation error). On an error the text
// is empty.
std::expected<std::string, std::string> formatResult(std::string_view op, std::string_view raw, bool remoteCaller);

// The generic decode-and-write step: a fresh record, the raw result read
// into it, and the writer called only when that worked.
using renderFn = std::function<apiwire::decoded(std::string&, std::string_view, bool)>;

template <class R, class W>
renderFn renderWith(const W& writer) {
  return [writer](std::string& b, std::string_view raw, bool remoteCaller) -> apiwire::decoded {
    auto record = apiwire::decodeRecord<R>(raw);
    if (!record) return std::unexpected(record.error());
    if constexpr (std::is_invocable_v<W, std::string&, const R&, bool>)
      writer(b, *record, remoteCaller);
    else
      writer(b, *record);
    return {};
  };
}

// The label of a resource kind; an unknown kind unchanged.
std::string kindLabel(std::string_view kind);
// One plan item as a line's worth of text, without a newline.
std::string itemText(const ops::PlanItem& item);
// One or two lines for a DNS record, each starting with indent.
void writeRecord(std::string& b, std::string_view indent, const ops::DNSRecord& r);
// "tovi：已接入为远程主机 ..." and a newline, or nothing.
std::string toviLine(const std::optional<ops::ToviResult>& t);
// An amount in cents and its currency: "19.99 美元", "5.00 EUR".
std::string money(std::int64_t cents, std::string_view currency);

}  // namespace tovi::cli

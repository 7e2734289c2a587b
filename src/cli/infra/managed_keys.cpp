/*
 * Fetches access keys for S3 buckets, SES and Rekognition from the broker and maps them to
 * environment variables. Each fetch function builds a keyRoute and the matching operation
 * parameters; fetchKeys then tries the GET and posts the operation only when the error says the
 * route is unsupported. The CredEnv functions turn one response into named variables and do no
 * I/O. fetchRunManagedEnv joins both steps for several resources, choosing prefixed or plain names
 * so that the key sets do not overwrite each other in the one map.
 */
#include "cli/infra/managed_keys.h"

#include <algorithm>
#include <map>
#include <utility>

#include "base/format.h"
#include "base/text.h"
#include "base/urlpath.h"
#include "cli/frame/connect.h"
#include "cli/infra/infra.h"
#include "ops/params.h"

namespace tovi::cli {
namespace {

// Limits only the post in fallbackKeys; the GET of the managed route is called without a timeout
// argument.
constexpr millis kFallbackTimeout{30000};

// One service's managed route and the operation that serves the same keys
// on a broker without it.
struct keyRoute {
  // Passed to getJSON as it stands, so it must already be escaped and carry its query.
  std::string path;
  std::string_view fallbackOp;
  // A format string whose single %s takes the request's status. It is used only when the request
  // brings no error text of its own.
  std::string_view statusMessage;  // the request ended in another state
};

template <class R>
result<R> decodeReply(std::string_view body) {
  auto record = apiwire::decodeRecord<R>(body);
  if (!record) return err(undecodable(record.error()));
  return *record;
}

// The keys from a request that must have succeeded in the answer to its post.
template <class Credentials>
result<Credentials> fallbackKeys(const client& c, const keyRoute& route, const apiwire::json& params) {
  auto body = encodeBody(params);
  if (!body) return err(body.error());
  auto reply = c.post("/v1/ops/" + std::string(route.fallbackOp), *body, kFallbackTimeout);
  if (!reply) return err(reply.error());
  auto req = decodeRequest(*reply);
  if (!req) return err(req.error());
  // There is no polling here: a request that is still waiting or running in this answer is a
  // failure just like one that ended badly. The request's own error text is preferred to the
  // route's message.
  if (req->Status != "succeeded") {
    if (!req->Error.empty()) return err(fail(exitCode::failed, req->Error));
    return err(fail(exitCode::failed, format(route.statusMessage, req->Status)));
  }
  const std::string& raw = req->Result.text;
  // A missing result and a JSON null both end here with a clear message, so the decoder sees only
  // actual content.
  if (raw.empty() || raw == "null")
    return err(fail(exitCode::failed, format("broker 返回的结果无法解析：%v", "没有结果")));
  auto creds = apiwire::decodeRecord<Credentials>(raw);
  if (!creds) return err(fail(exitCode::failed, format("broker 返回的结果无法解析：%v", creds.error())));
  return *creds;
}

// The managed route; on a broker that lacks it, the fallback operation,
// whose key set is the answer's without its rotation times.
template <class Response, class Credentials>
result<Response> fetchKeys(const client& c, const keyRoute& route, const apiwire::json& params) {
  auto body = c.getJSON(route.path);
  if (body) return decodeReply<Response>(*body);
  // Every other failure goes back unchanged. A 403, for example, must not lead to a second attempt
  // through the operation.
  if (!isRouteUnsupported(body.error())) return err(body.error());
  auto creds = fallbackKeys<Credentials>(c, route, params);
  if (!creds) return err(creds.error());
  Response r;
  // Response derives from Credentials, so this fills only the base part of r and the fields
  // Response adds keep their defaults. Project is set afterwards from the client, so the
  // assignment cannot overwrite it.
  static_cast<Credentials&>(r) = std::move(*creds);
  r.Project = c.project;
  return r;
}

// Replaces the value when the name is already in the map.
void put(envMap& vars, std::string name, std::string value) { vars[std::move(name)] = std::move(value); }

}  // namespace

bool isRouteUnsupported(const failure& f) {
  if (f.kind == failureKind::plain) return false;
  if (f.status == 405) return true;
  // A 404 that has an error code and a different message is taken as the broker's real answer
  // about the resource, so fetchKeys reports it instead of posting the operation.
  return f.status == 404 && (f.msg == "接口不存在" || f.apiCode.empty());
}

result<ManagedS3Response> fetchManagedS3(const client& c, std::string_view name) {
  // The name is escaped for the path only; params carries it raw because it travels in the JSON
  // body.
  const keyRoute route{"/v1/managed/s3/" + pathEscape(name), "s3.creds", "获取 S3 凭证失败（状态 %s）"};
  ops::S3BucketParams params;
  params.Project = c.project;
  params.Name = std::string(name);
  return fetchKeys<ManagedS3Response, ops::S3Credentials>(c, route, ops::toJSON(params));
}

result<ManagedSESResponse> fetchManagedSES(const client& c, std::string_view zone, std::string_view region) {
  const keyRoute route{withQuery("/v1/managed/ses", {{"region", region}, {"zone", zone}}), "ses.creds",
                       "获取 SES 凭证失败（状态 %s）"};
  // Initialised by position as project, zone, region. All are strings, so a swapped pair would
  // still compile and ask for the wrong keys.
  const ops::SESDomainParams params{c.project, std::string(zone), std::string(region)};
  return fetchKeys<ManagedSESResponse, ops::SESCredentials>(c, route, ops::toJSON(params));
}

result<ManagedRekognitionResponse> fetchManagedRekognition(const client& c, std::string_view collection,
                                                           std::string_view region) {
  const keyRoute route{withQuery("/v1/managed/rekognition", {{"collection", collection}, {"region", region}}),
                       "rekognition.creds", "获取 Rekognition 凭证失败（状态 %s）"};
  // By position again: project, collection, region.
  const ops::RekognitionParams params{c.project, std::string(collection), std::string(region)};
  return fetchKeys<ManagedRekognitionResponse, ops::RekognitionCredentials>(c, route, ops::toJSON(params));
}

std::string s3EnvPrefix(std::string_view bucketName) {
  std::string prefix = "S3_";
  // Goes by code point, so a multi-byte character gives one underscore and not one per byte:
  // "my-桶1" becomes S3_MY__1. An empty name leaves just "S3_". The loop ends only if decodeRune
  // returns a width of at least 1 for non-empty input.
  for (std::string_view rest = trimSpace(bucketName); !rest.empty();) {
    const auto [r, width] = decodeRune(rest);
    rest.remove_prefix(width);
    // The simple upper-case mappings that land on A-Z: a-z, dotless i, long s.
    std::int32_t upper = r >= 'a' && r <= 'z' ? r - 'a' + 'A' : r == 0x131 ? 'I' : r == 0x17F ? 'S' : r;
    const bool kept = (upper >= 'A' && upper <= 'Z') || (upper >= '0' && upper <= '9');
    // The cast loses nothing, because a kept value is an ASCII letter or digit.
    prefix += kept ? static_cast<char>(upper) : '_';
  }
  return prefix;
}

// The prefixed flag changes only the region and the two access key names, from AWS_ to SES_; the
// SMTP names stay the same. This keeps the SES keys apart from a bucket's AWS_ keys when both go
// into one map.
envMap managedSESCredEnv(bool prefixed, const ManagedSESResponse& r) {
  envMap vars;
  put(vars, "SMTP_HOST", r.SMTPHost);
  put(vars, "SMTP_PORT", format("%d", r.SMTPPort));
  put(vars, "SMTP_USER", r.SMTPUser);
  put(vars, "SMTP_PASS", r.SMTPPass);
  if (!r.FromDomain.empty()) put(vars, "SES_FROM_DOMAIN", r.FromDomain);
  const std::string keys = prefixed ? "SES_" : "AWS_";
  put(vars, keys + "REGION", r.Region);
  put(vars, keys + "ACCESS_KEY_ID", r.AWSAccessKeyID);
  put(vars, keys + "SECRET_ACCESS_KEY", r.AWSSecretAccessKey);
  return vars;
}

// The region is written twice, as S3_REGION and as the AWS_REGION that AWS tools read. The AWS_
// names leave room for only one such key set per environment.
envMap managedS3CredEnv(const ManagedS3Response& r) {
  envMap vars;
  put(vars, "S3_BUCKET", r.Bucket);
  put(vars, "S3_REGION", r.Region);
  put(vars, "AWS_REGION", r.Region);
  put(vars, "AWS_ACCESS_KEY_ID", r.AWSAccessKeyID);
  put(vars, "AWS_SECRET_ACCESS_KEY", r.AWSSecretAccessKey);
  return vars;
}

// Uses no AWS_ names, so the sets of several buckets can share a map. The prefix comes without a
// trailing underscore: S3_LOGS gives S3_LOGS_BUCKET.
envMap managedS3CredEnv(std::string_view prefix, const ManagedS3Response& r) {
  const std::string p(prefix);
  envMap vars;
  put(vars, p + "_BUCKET", r.Bucket);
  put(vars, p + "_REGION", r.Region);
  put(vars, p + "_ACCESS_KEY_ID", r.AWSAccessKeyID);
  put(vars, p + "_SECRET_ACCESS_KEY", r.AWSSecretAccessKey);
  return vars;
}

envMap managedRekognitionCredEnv(const ManagedRekognitionResponse& r) {
  envMap vars;
  put(vars, "REKOGNITION_ACCESS_KEY_ID", r.AWSAccessKeyID);
  put(vars, "REKOGNITION_SECRET_ACCESS_KEY", r.AWSSecretAccessKey);
  put(vars, "REKOGNITION_REGION", r.Region);
  put(vars, "REKOGNITION_COLLECTION", r.Collection);
  return vars;
}

// Returning the base type by value slices the response: the fields that the response type adds are
// left out of the copy. The two overloads below work the same way.
ops::S3Credentials credentialsOf(const ManagedS3Response& r) { return r; }
ops::SESCredentials credentialsOf(const ManagedSESResponse& r) { return r; }
ops::RekognitionCredentials credentialsOf(const ManagedRekognitionResponse& r) { return r; }

result<std::string> formatEnvVars(const envMap& vars) { return exportLines(vars); }

result<envMap> fetchRunManagedEnv(app&, const client& c, std::span<const std::string> buckets, bool withSES,
                                  std::string_view collection) {
  // Repeated buckets are dropped and the first order is kept. Asking for "a" twice therefore
  // fetches once and still counts as one bucket for the naming choice below.
  std::vector<std::string> names;
  for (const auto& b : buckets)
    if (std::find(names.begin(), names.end(), b) == names.end()) names.push_back(b);
  // One bucket alone gets plain names. Two buckets, or one bucket with SES, would both write
  // AWS_ACCESS_KEY_ID, so they get prefixes. SES alone stays plain, and Rekognition does not count
  // because its names are its own.
  const bool prefixed = names.size() >= 2 || (names.size() == 1 && withSES);

  std::vector<std::string> prefixes;
  for (const auto& name : names) {
    std::string p = s3EnvPrefix(name);
    if (names.size() >= 2) {
      // Different names can share a prefix: "my-app" and "my.app" both give S3_MY_APP. prefixes
      // and names grow in step, so the index found here also finds the earlier bucket's name. The
      // check runs before the first fetch, so a clash costs no request.
      if (auto seen = std::find(prefixes.begin(), prefixes.end(), p); seen != prefixes.end())
        return err(usageError(
            format("S3 桶 %q 和 %q 的环境变量前缀冲突（均为 %s）", names[seen - prefixes.begin()], name, p)));
    }
    prefixes.push_back(std::move(p));
  }

  envMap vars;
  // On equal names the set added later wins.
  auto add = [&vars](const envMap& set) {
    for (const auto& [name, value] : set) vars[name] = value;
  };
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto keys = fetchManagedS3(c, names[i]);
    // The first failure ends the whole call and drops the variables gathered so far, so the caller
    // gets a complete set or an error.
    if (!keys) return err(keys.error());
    add(prefixed ? managedS3CredEnv(prefixes[i], *keys) : managedS3CredEnv(*keys));
  }
  if (withSES) {
    auto keys = fetchManagedSES(c, "", "");
    if (!keys) return err(keys.error());
    add(managedSESCredEnv(prefixed, *keys));
  }
  if (!collection.empty()) {
    auto keys = fetchManagedRekognition(c, collection, "");
    if (!keys) return err(keys.error());
    add(managedRekognitionCredEnv(*keys));
  }
  return vars;
}

}  // namespace tovi::cli

// The broker-managed access keys of a project's SES domain, S3 buckets and
// Rekognition collection: fetching one key set (with the fallback to the
// key operations on a broker without the managed-key routes), the variables
// that carry a key set, and the managed variables of run --with-*.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "cli/credentials/credentials.h"
#include "cli/frame/app.h"
#include "cli/frame/connect.h"
#include "ops/ses_s3.h"

namespace tovi::cli {

using ops::ManagedRekognitionResponse;
using ops::ManagedS3Response;
using ops::ManagedSESResponse;

// The client's project must be set first; an empty zone, region or
// collection means not given.
result<ManagedS3Response> fetchManagedS3(const client& c, std::string_view name);
result<ManagedSESResponse> fetchManagedSES(const client& c, std::string_view zone, std::string_view region);
result<ManagedRekognitionResponse> fetchManagedRekognition(const client& c, std::string_view collection,
                                                           std::string_view region);

// The broker lacks the managed route: 405, or 404 with "接口不存在" or
// without a broker error code.
bool isRouteUnsupported(const failure& f);

// The prefix of one bucket's variables: "S3_" and the trimmed, upper-cased
// name with every character but A-Z and 0-9 as "_".
std::string s3EnvPrefix(std::string_view bucketName);

envMap managedSESCredEnv(bool prefixed, const ManagedSESResponse& r);
envMap managedS3CredEnv(const ManagedS3Response& r);  // plain
envMap managedS3CredEnv(std::string_view prefix, const ManagedS3Response& r);
envMap managedRekognitionCredEnv(const ManagedRekognitionResponse& r);

// The credentials records the text views and --json print.
ops::S3Credentials credentialsOf(const ManagedS3Response& r);
ops::SESCredentials credentialsOf(const ManagedSESResponse& r);
ops::RekognitionCredentials credentialsOf(const ManagedRekognitionResponse& r);

// Export lines sorted by name, after checkNames; empty for an empty map.
result<std::string> formatEnvVars(const envMap& vars);

// The managed-key variables of run --with-s3, --with-ses and
// --with-rekognition, fetched one after another: the buckets, SES, then
// Rekognition.
result<envMap> fetchRunManagedEnv(app& a, const client& c, std::span<const std::string> buckets, bool withSES,
                                  std::string_view collection);

}  // namespace tovi::cli

// Text of the CloudFront site result, shared by every cloudfront operation.
// Every text field is shown without control characters.
#pragma once

#include <string>

#include "ops/cloudfront.h"

namespace tovi::cli {

void writeCloudFront(std::string& b, const ops::CloudFrontInfo& r);

}  // namespace tovi::cli

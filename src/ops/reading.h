// The broker record reading helpers (apiwire/decode.h) under the names the
// operation records are written with.
#pragma once

#include "apiwire/decode.h"

namespace tovi::ops {

using apiwire::decoded;
using apiwire::decodeRecord;
using json = apiwire::json;
using apiwire::jsonValue;
using apiwire::parseRFC3339;
using apiwire::rawJSON;
using apiwire::readObject;
using apiwire::readValue;
using apiwire::timestamp;
using apiwire::typeMismatch;

}  // namespace tovi::ops

// Text of the SES, S3 and Rekognition results. Each writer appends whole
// lines to b; the summary-line functions return one line without "\n".
// The three key writers print the keys in the clear (the user asked for
// them); the other records carry only a key hint.
#pragma once

#include <string>
#include <vector>

#include "ops/ses_s3.h"

namespace tovi::cli {

void writeSESInfo(std::string& b, const ops::SESInfo& r, bool remoteCaller);
void writeSESCreds(std::string& b, const ops::SESCredentials& r);
void writeSESEvents(std::string& b, const ops::SESEventsResult& r);

std::string s3SummaryLine(const ops::S3BucketInfo& r);
void writeS3Bucket(std::string& b, const ops::S3BucketInfo& r, bool remoteCaller);
void writeS3Buckets(std::string& b, const std::vector<ops::S3BucketInfo>& list);
void writeS3Creds(std::string& b, const ops::S3Credentials& r);

std::string rekognitionSummaryLine(const ops::RekognitionInfo& r);
void writeRekognitionInfo(std::string& b, const ops::RekognitionInfo& r, bool remoteCaller);
void writeRekognitionList(std::string& b, const std::vector<ops::RekognitionInfo>& list);
void writeRekognitionCreds(std::string& b, const ops::RekognitionCredentials& r);

}  // namespace tovi::cli

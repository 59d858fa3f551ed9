// MediaAction: the media screens' value behind an offered button (inside a
// SessionAction), carrying everything its step needs: a generation action
// holds its own copy of the order, so editing the draft after the check
// does not change an order already on screen.
#pragma once

#include <string>

#include "kova/base/compiled_variant.h"
#include "kova/contracts/content.h"
#include "kova/contracts/ids.h"
#include "kova/media_domain/drafts.h"

namespace kova::session::media_action {

namespace ci = contracts::image;
namespace cv = contracts::video;

// Opens the picture form (a new draft when there is none): "Что нарисовать?".
struct OpenImage {
  friend bool operator==(const OpenImage&, const OpenImage&) = default;
};
// The list "Размер картинки" of the four sizes.
struct ChooseImageSize {
  friend bool operator==(const ChooseImageSize&, const ChooseImageSize&) = default;
};
struct SetImageSize {
  ci::ImageSize size = ci::ImageSize::K1;
  friend bool operator==(const SetImageSize&, const SetImageSize&) = default;
};
// Checks a copy of the draft.
struct CheckImage {
  media_domain::ImageDraft draft;
  friend bool operator==(const CheckImage&, const CheckImage&) = default;
};
// Starts the generation ("Рисую…") with the checked order.
struct GenerateImage {
  contracts::Uuid intent_id;
  ci::Prompt prompt;  // normalised
  ci::ImageSize size = ci::ImageSize::K1;
  std::string destination;
  friend bool operator==(const GenerateImage&, const GenerateImage&) = default;
};
// Opens the video form: "Какое видео снять?".
struct OpenVideo {
  friend bool operator==(const OpenVideo&, const OpenVideo&) = default;
};
// The list "Длительность видео" of the five durations.
struct ChooseVideoDuration {
  friend bool operator==(const ChooseVideoDuration&, const ChooseVideoDuration&) = default;
};
struct SetVideoDuration {
  cv::VideoDuration duration = cv::VideoDuration::S5;
  friend bool operator==(const SetVideoDuration&, const SetVideoDuration&) = default;
};
// The list "Разрешение видео" of the three resolutions.
struct ChooseVideoResolution {
  friend bool operator==(const ChooseVideoResolution&, const ChooseVideoResolution&) = default;
};
struct SetVideoResolution {
  cv::VideoResolution resolution = cv::VideoResolution::P720;
  friend bool operator==(const SetVideoResolution&, const SetVideoResolution&) = default;
};
struct CheckVideo {
  media_domain::VideoDraft draft;
  friend bool operator==(const CheckVideo&, const CheckVideo&) = default;
};
// Starts the generation ("Снимаю…") with the checked order.
struct GenerateVideo {
  contracts::Uuid intent_id;
  cv::Prompt prompt;  // normalised
  cv::VideoResolution resolution = cv::VideoResolution::P720;
  cv::VideoDuration duration = cv::VideoDuration::S5;
  std::string destination;
  friend bool operator==(const GenerateVideo&, const GenerateVideo&) = default;
};
// Reads an operation's status ("Проверяю…").
struct CheckOperation {
  contracts::Uuid operation_id;
  friend bool operator==(const CheckOperation&, const CheckOperation&) = default;
};

KOVA_COMPILED_VARIANT(MediaAction, OpenImage, ChooseImageSize, SetImageSize, CheckImage,
                      GenerateImage, OpenVideo, ChooseVideoDuration, SetVideoDuration,
                      ChooseVideoResolution, SetVideoResolution, CheckVideo, GenerateVideo,
                      CheckOperation);

}  // namespace kova::session::media_action

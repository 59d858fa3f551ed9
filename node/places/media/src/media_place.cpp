// The media screens the node shows: the order drafts, their forms and
// choosers, the picture checks and generations run on "kova-scene-host" and
// the video ones on "kova-scene-video", and the screens of finished media
// jobs.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "kova/base/overloaded.h"
#include "kova/contracts/ids.h"
#include "kova/media_domain/presentation.h"
#include "kova/node_host/local_reads.h"
#include "kova/node_host/media_gateways.h"
#include "kova/node_media/image_generation.h"
#include "kova/node_media/video_generation.h"
#include "kova/place_media/place.h"
#include "kova/session/history_screens.h"
#include "kova/session/rows.h"

namespace kova::place_media {
namespace {

namespace ma = session::media_action;
namespace ci = contracts::image;
namespace cv = contracts::video;
using node_host::Answer;
using node_host::PlaceWork;

// One constant pairs the place's name with the factory that builds a MediaPlace. module() returns
// a reference to it, so the address stays valid for as long as the program runs.
const node_host::PlaceModule kMediaModule{.name = kPlaceName,
                                          .make = node_host::make_place<MediaPlace>};

// The order matters: the chooser passes a size's index in this array to session::image_size_rows,
// and a picked row's index is read back from this array. K2 sits at index 1, so it has to be the
// second row there as well.
constexpr std::array kMediaSizes{ci::ImageSize::K1, ci::ImageSize::K2, ci::ImageSize::K3,
                                 ci::ImageSize::K4};
// A position in this list is also used as an index into session::kVideoDurationSeconds, so both
// lists must keep the same order and length. S8 is at index 3, and the seconds at index 3 there
// must be its own.
constexpr std::array kMediaLengths{cv::VideoDuration::S4, cv::VideoDuration::S5,
                                   cv::VideoDuration::S6, cv::VideoDuration::S8,
                                   cv::VideoDuration::S10};
// Index and row are tied together as for the sizes, here with session::video_resolution_rows: P720
// is index 1 and must be the second row.
constexpr std::array kMediaResolutions{cv::VideoResolution::P480, cv::VideoResolution::P720,
                                       cv::VideoResolution::P1080};

// Each call makes a new UUID and so a new key. The key tells one draft from another: CheckImage
// and CheckVideo compare it to decide whether the kept draft or the one in the action wins.
std::string fresh_media_draft_key() {
  return media_domain::draft_id(contracts::Uuid::new_v4());
}

// A chooser: the shared choice rows of `values` (`rows`, with the index of
// the current value and the action of each), each row acting with its
// value.
template <class Values, class Rows, class Choose>
wire::NodeView media_chooser_view(session::Offers& offers, std::string name, std::string line,
                                  const Values& values, typename Values::value_type current,
                                  const Rows& rows, const Choose& choose) {
  // Building the rows registers their actions in `offers`, so the caller has to clear the old
  // offers before calling this. Clearing afterwards would withdraw the rows just made.
  wire::NodeView view{.kind = wire::NodeView::Kind::List, .name = std::move(name)};
  view.line = {.text = std::move(line), .mark = wire::Mark::None};
  // Stays empty when `current` is not among `values`; the rows function is then told that nothing
  // is selected.
  std::optional<std::size_t> selected;
  // With the sizes K1, K2, K3, K4 and K2 as the current one, the loop leaves `selected` at 1.
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i] == current) selected = i;
  }
  // The rows function calls back with an index that is used on `values` unchecked, so it must not
  // make more rows than there are values. The callback refers to locals of this function and must
  // not be kept after the rows are built.
  view.rows = rows(selected, [&](std::size_t i) {
    return offers.offer(session::action::Media{choose(values[i])});
  });
  return view;
}

// Where the generation stands, as the screens read it: awaiting the user
// (or any other unfinished state, which the screen treats alike) or ended
// with its receipt's outcome.
decltype(session::MediaGenerationResult::status) media_generation_status(
    const contracts::OperationStatusProjection& status) {
  // Only a terminal operation has a receipt. Its outcome may be a failure as well as a success, so
  // Ended does not by itself mean that a file exists.
  if (const auto* ended = std::get_if<contracts::TerminalOperation>(&status.v)) {
    return session::Ended{.outcome = ended->receipt.outcome, .operation_id = ended->operation_id};
  }
  return session::AwaitingConfirmation{.operation_id = status.operation_id()};
}

// Being ended is not enough: an operation that ended as Failed gives false, and so does one that
// has not ended yet. The result functions below look for a file only when this is true.
bool media_succeeded(const contracts::OperationStatusProjection& status) {
  const auto* ended = std::get_if<contracts::TerminalOperation>(&status.v);
  return ended != nullptr && ended->receipt.outcome == contracts::ReceiptOutcome::Succeeded;
}

// The picture order's result for its screen; a job that failed before the
// engine had the order gives no generation result.
session::MediaJobResult image_order_result(const node_host::image_generation::ImageOrder& order,
                                           const std::string& destination,
                                           const store::SqliteStore& store) {
  // The job may come back empty, and then there is no operation status to report; this has to be
  // tested before anything is read from `done`.
  auto done = node_host::image_generation::run_image_job(store, order, destination);
  if (!done) return session::OtherJobResult{};
  // The artifact starts as NotRead, so the early return below can hand back the status alone.
  session::MediaGenerationResult result{.status = media_generation_status(done->generated.status),
                                        .artifact = session::artifact::NotRead{}};
  // The preview has two levels. An empty outer one means there is no reading to report and the
  // artifact stays NotRead; an outer one without an inner value means the reading gave nothing,
  // which becomes Unreadable.
  if (!media_succeeded(done->generated.status) || !done->preview) return result;
  if (!done->preview->has_value()) {
    result.artifact = session::artifact::Unreadable{};
    return result;
  }
  // The double dereference relies on both checks above, one for each level.
  const node_host::image_preview::Preview& preview = **done->preview;
  // The prompt comes from the order that was run and not from the current draft, which may have
  // been edited while the job was working.
  result.artifact = session::artifact::Read{.path = preview.artifact_path, .prompt = order.prompt};
  return result;
}

// Takes the same steps as image_order_result, but the inner value is the path itself. A succeeded
// order with a path gives Read, a succeeded one whose inner path is missing gives Unreadable, and
// a failed one keeps NotRead beside its Ended status.
session::MediaJobResult video_order_result(const node_host::video_generation::VideoOrder& order,
                                           const std::string& destination,
                                           const store::SqliteStore& store) {
  auto done = node_host::video_generation::run_video_job(store, order, destination);
  if (!done) return session::OtherJobResult{};
  session::MediaGenerationResult result{.status = media_generation_status(done->generated.status),
                                        .artifact = session::artifact::NotRead{}};
  if (!media_succeeded(done->generated.status) || !done->path) return result;
  if (!done->path->has_value()) {
    result.artifact = session::artifact::Unreadable{};
    return result;
  }
  result.artifact = session::artifact::Read{.path = **done->path, .prompt = order.prompt};
  return result;
}

}  // namespace

const node_host::PlaceModule& module() noexcept {
  return kMediaModule;
}

node_host::PlaceRoutes MediaPlace::routes() const {
  node_host::PlaceRoutes routes;
  // Claims the whole Media action type, so each alternative of MediaAction arrives at act() and is
  // sorted out in handle().
  routes.take_action<session::action::Media>();
  routes.palette.push_back(session::PaletteKind::DrawImage);
  routes.palette.push_back(session::PaletteKind::MakeVideo);
  return routes;
}

Answer MediaPlace::open(const session::PaletteEntry& entry) {
  // Any kind other than MakeVideo opens the picture form. That is right while routes() claims just
  // the two kinds; a third one needs its own branch here.
  if (entry.kind == session::PaletteKind::MakeVideo) return show_video_form();
  return show_image_form();
}

Answer MediaPlace::act(const session::SessionAction& action) {
  // A step from another place is looked at before the media actions. If its payload is not a
  // MediaOrder, get() gives null and the step is refused as stale.
  if (const auto* step = std::get_if<session::action::PlaceStep>(&action)) {
    const auto* order = step->get<MediaOrder>();
    if (order == nullptr) return std::unexpected(wire::Refusal::Stale);
    // The action is const, so the prompt is copied here and the copy is moved on into the new
    // draft.
    return start_media_order(order->prompt);
  }
  const auto* media = std::get_if<session::action::Media>(&action);
  if (media == nullptr) return node_.not_here();
  return handle(media->action);
}

bool MediaPlace::fill(std::string_view field, const std::string& value) {
  // The picture's form first, the video's only when the picture did not take it.
  if (media_drafts_.image && media_drafts_.image->fill(field, value)) return true;
  // Without a video draft this is false, which tells the caller that neither form took the field.
  return media_drafts_.video && media_drafts_.video->fill(field, value);
}

Answer MediaPlace::start_media_order(std::string prompt) {
  // Replacing the whole draft, instead of only setting its prompt, is what gives it a new id. A
  // later check from a form drawn before this is then recognised as belonging to another order.
  media_drafts_.image =
      media_domain::ImageDraft{.id = fresh_media_draft_key(), .prompt = std::move(prompt)};
  return show_image_form();
}

Answer MediaPlace::show_image_form() {
  // A draft is made only when there is none. Opening the form again therefore keeps the id, the
  // field key built on it and what was typed or chosen so far.
  if (!media_drafts_.image)
    media_drafts_.image = media_domain::ImageDraft{.id = fresh_media_draft_key()};
  session::Offers& offers = node_.screen_offers();
  // The clear must come before image_form_view, because that call registers the form's own actions
  // through the callback. The previous screen's offers go away at the same moment.
  offers.clear();
  node_.set_current_place(wire::Place::Talk);
  node_.present(session::image_form_view(
      *media_drafts_.image,
      [&offers](session::SessionAction action) { return offers.offer(std::move(action)); },
      session::kImageFormLine));
  return {};
}

Answer MediaPlace::show_video_form() {
  // The video draft is kept apart from the picture's, so going from one form to the other loses
  // neither.
  if (!media_drafts_.video)
    media_drafts_.video = media_domain::VideoDraft{.id = fresh_media_draft_key()};
  session::Offers& offers = node_.screen_offers();
  // Cleared before the view is built, for the same reason as in show_image_form.
  offers.clear();
  node_.set_current_place(wire::Place::Talk);
  node_.present(session::video_form_view(
      *media_drafts_.video,
      [&offers](session::SessionAction action) { return offers.offer(std::move(action)); },
      session::kVideoFormLine));
  return {};
}

// `run` does the work on the chosen worker, and its result goes to show_media_outcome with the
// same `kind`. The job can outlive the action that started it, so `run` must own whatever it
// captures; the generations capture their order and destination by value.
template <class Run>
Answer MediaPlace::start_media_job(session::MediaJobKind kind, Run run) {
  // Both picture kinds have to be named here, since any other kind counts as video. A new picture
  // kind left out would queue behind the video generations.
  const bool picture =
      kind == session::MediaJobKind::ImageCheck || kind == session::MediaJobKind::ImageGeneration;
  last_kind_ = picture ? LastKind::Picture : LastKind::Video;
  // A video generation may wait minutes on its service: only those go to
  // the video worker, so that a picture never waits behind one.
  return node_.start_job(
      kMediaJobKind, picture ? node_host::Worker::Host : node_host::Worker::Video,
      node_host::place_job(std::move(run), [this, kind](session::MediaJobResult result) {
        show_media_outcome(kind, result);
      }));
}

// Reads an operation's status and shows it, without going through start_media_job: the job has its
// own kind, and last_kind_ keeps its value.
Answer MediaPlace::check_operation(const contracts::Uuid& operation_id) {
  // Emptied before the waiting line is shown, so the buttons of the screen being left cannot be
  // used during the read.
  node_.screen_offers().clear();
  node_.say(wire::NodeView::Kind::Process, kCheckingLine, wire::Mark::Loading);
  return node_.submit_domain_job(node_host::JobKind::OperationCheck,
                                 node_host::reader_job(
                                     [operation_id](node_host::ReaderWork& work) {
                                       // The id was captured by value because the parameter refers
                                       // into the action, which need not live until the job runs.
                                       return node_host::operation_status_screen(work.store,
                                                                                 operation_id);
                                     },
                                     [this](node_host::StatusScreenRead read) {
                                       session::Offers& offers = node_.screen_offers();
                                       // A second clear is needed because another screen may have
                                       // registered offers while the read was waiting. The status
                                       // view then adds its own.
                                       offers.clear();
                                       // An engine that could not tell shows as no status read.
                                       node_.present(session::operation_status_view(
                                           offers, read.value_or(std::nullopt), node_.now().utc));
                                     }));
}

Answer MediaPlace::handle(const ma::MediaAction& action) {
  session::Offers& offers = node_.screen_offers();
  // The answer for choosing or setting a value when no draft exists. There is nothing to change
  // then, and making a draft here would turn an old button into a new order.
  const auto stale = [] { return Answer(std::unexpected(wire::Refusal::Stale)); };
  // There is no catch-all branch, so a new media action does not compile until it is handled here.
  // The cast at the end of the call gives std::visit the variant that MediaAction is built on.
  return std::visit(
      base::Overloaded{
          [this](const ma::OpenImage&) { return show_image_form(); },
          [&](const ma::ChooseImageSize&) -> Answer {
            // The chooser marks the draft's current size, so the draft has to exist before it is
            // dereferenced below.
            if (!media_drafts_.image) return stale();
            offers.clear();
            node_.set_current_place(wire::Place::Talk);
            node_.present(media_chooser_view(
                offers, "Размер", "Размер картинки", kMediaSizes, media_drafts_.image->size,
                session::image_size_rows,
                [](ci::ImageSize size) { return ma::MediaAction{ma::SetImageSize{size}}; }));
            return {};
          },
          [&](const ma::SetImageSize& set) -> Answer {
            if (!media_drafts_.image) return stale();
            // The choice is stored first, because the form is drawn again from the draft and shows
            // the new size on its button.
            media_drafts_.image->size = set.size;
            return show_image_form();
          },
          [this](const ma::CheckImage& check) -> Answer {
            // An older form's order (another key) replaces the kept draft;
            // the same key keeps the draft with what was filled in since.
            if (!media_drafts_.image || media_drafts_.image->id != check.draft.id) {
              // For example, the kept draft has id A and the check comes from a form with id B:
              // B's order becomes the draft. If the form's id is A too, the kept draft stays, even
              // when the action holds an older prompt.
              media_drafts_.image = check.draft;
            }
            // The check sends no order. It only asks the process's image slot where an order would
            // go, and the outcome screen is built from that destination and the draft.
            return start_media_job(session::MediaJobKind::ImageCheck, [](PlaceWork&) {
              return session::MediaJobResult{
                  session::MediaCheckResult{node_host::media_gateways::images().destination()}};
            });
          },
          [this](const ma::GenerateImage& generate) -> Answer {
            // The order is built from the action alone, not from the draft, so an edit made after
            // the check screen was shown does not alter what that screen's button sends.
            node_host::image_generation::ImageOrder order{.prompt = generate.prompt.str(),
                                                          .intent_id = generate.intent_id,
                                                          .size = generate.size};
            Answer started = start_media_job(
                session::MediaJobKind::ImageGeneration,
                [order = std::move(order), destination = generate.destination](PlaceWork& work) {
                  // The destination travels in the action beside the order, so the job is given
                  // the one the button was made with and does not look it up again here.
                  return image_order_result(order, destination, work.store);
                });
            // The progress screen appears only when the job was accepted. On a refusal the screen
            // stays as it was and the refusal is returned.
            if (started) {
              node_.present(media_domain::views::in_progress(std::string(media_domain::kDrawing)));
            }
            return started;
          },
          [this](const ma::OpenVideo&) { return show_video_form(); },
          [&](const ma::ChooseVideoDuration&) -> Answer {
            if (!media_drafts_.video) return stale();
            offers.clear();
            node_.set_current_place(wire::Place::Talk);
            node_.present(media_chooser_view(
                offers, "Длительность", "Длительность видео", kMediaLengths,
                media_drafts_.video->duration,
                [](std::optional<std::size_t> selected, const session::OfferFor& choose) {
                  // video_duration_rows wants the current length in seconds instead of an index,
                  // so this adapter translates it. S8 is found at index 3 and
                  // kVideoDurationSeconds[3] is passed on; with nothing selected it passes
                  // nullopt.
                  return session::video_duration_rows(
                      selected ? std::optional(session::kVideoDurationSeconds[*selected])
                               : std::nullopt,
                      choose);
                },
                [](cv::VideoDuration length) {
                  return ma::MediaAction{ma::SetVideoDuration{length}};
                }));
            return {};
          },
          [&](const ma::SetVideoDuration& set) -> Answer {
            if (!media_drafts_.video) return stale();
            // As with the picture's size, the draft is changed first and the form drawn from it
            // afterwards.
            media_drafts_.video->duration = set.duration;
            return show_video_form();
          },
          [&](const ma::ChooseVideoResolution&) -> Answer {
            if (!media_drafts_.video) return stale();
            offers.clear();
            node_.set_current_place(wire::Place::Talk);
            node_.present(
                media_chooser_view(offers, "Разрешение", "Разрешение видео", kMediaResolutions,
                                   media_drafts_.video->resolution, session::video_resolution_rows,
                                   [](cv::VideoResolution resolution) {
                                     return ma::MediaAction{ma::SetVideoResolution{resolution}};
                                   }));
            return {};
          },
          [&](const ma::SetVideoResolution& set) -> Answer {
            if (!media_drafts_.video) return stale();
            media_drafts_.video->resolution = set.resolution;
            return show_video_form();
          },
          [this](const ma::CheckVideo& check) -> Answer {
            // The same rule as in CheckImage: a different id replaces the kept draft, an equal one
            // leaves it with its later edits.
            if (!media_drafts_.video || media_drafts_.video->id != check.draft.id) {
              media_drafts_.video = check.draft;
            }
            return start_media_job(session::MediaJobKind::VideoCheck, [](PlaceWork&) {
              return session::MediaJobResult{
                  session::MediaCheckResult{node_host::media_gateways::videos().destination()}};
            });
          },
          [this](const ma::GenerateVideo& generate) -> Answer {
            // Length and resolution are also taken from the action, so a choice made in the form
            // meanwhile belongs to the next order only.
            node_host::video_generation::VideoOrder order{.prompt = generate.prompt.str(),
                                                          .intent_id = generate.intent_id,
                                                          .duration = generate.duration,
                                                          .resolution = generate.resolution};
            Answer started = start_media_job(
                session::MediaJobKind::VideoGeneration,
                [order = std::move(order), destination = generate.destination](PlaceWork& work) {
                  return video_order_result(order, destination, work.store);
                });
            if (started) {
              node_.present(media_domain::views::in_progress(std::string(media_domain::kFilming)));
            }
            return started;
          },
          [this](const ma::CheckOperation& check) { return check_operation(check.operation_id); },
      },
      static_cast<const ma::MediaAction::variant&>(action));
}

void MediaPlace::show_media_outcome(session::MediaJobKind kind,
                                    const session::MediaJobResult& result) {
  node_.screen_offers().clear();
  node_.set_current_place(wire::Place::Talk);
  const contracts::Uuid fresh = contracts::Uuid::new_v4();
  // The callback registers the new screen's actions while the view is being built, which is why
  // the offers were cleared at the top.
  auto view = session::media_outcome_view(kind, result, media_drafts_, fresh,
                                          [this](session::SessionAction action) {
                                            return node_.screen_offers().offer(std::move(action));
                                          });
  // An empty view is a valid answer. Nothing is presented then, although the old offers are
  // already gone.
  if (view) node_.present(std::move(*view));
}

}  // namespace kova::place_media

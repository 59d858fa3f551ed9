// The rig JSON and its limits, a part's outline between keys, and the
// sample: fill, mouth centre for lip sync, volume flag and the failures.
#include "kova/character/rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace kova::character {
namespace rig_test {

// One square part (gesture.L) shown over frames 10..19 of 30.
const std::string kPart =
    R"({"id":0,"sourceTrack":0,"role":"gesture.L","color":[1,0,0],"ends":[4],)"
    R"("base":[[0,0],[1,0],[1,1],[0,1]],"targets":[],)"
    R"("spans":[{"start":10,"end":20,"keys":[[10,0,0,0,0,1],[19,0,0,0,0,1]]}]})";

// `part` goes into the parts array as it stands, so several parts need their own commas; `top`
// lands after the last field and must begin with a comma, as in `,"note":1`.
std::string rig_text(const std::string& part = kPart, const std::string& top = "") {
  return R"({"schema":1,"id":"t","frames":30,"fps":24,"parts":[)" + part +
         R"(],"headKeys":[],"volumeRanges":[],"preserveMouthFrames":[])" + top + "}";
}

// Changes only the first match. A missing `from` fails the test, since otherwise a case would
// quietly run on the unedited text.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  // EXPECT_NE does not stop the function, and replacing at npos would throw, hence the second
  // check.
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Sum of the triangles' areas.
double area(const RigSample& s) {
  double sum = 0;
  // Written as `i + 2 < size` because `size - 2` would wrap round for an empty index list.
  for (std::size_t i = 0; i + 2 < s.indices.size(); i += 3) {
    const auto& a = s.vertices[s.indices[i]];
    const auto& b = s.vertices[s.indices[i + 1]];
    const auto& c = s.vertices[s.indices[i + 2]];
    // Half the cross product of two edges. The absolute value is taken per triangle, so opposite
    // windings cannot cancel out and overlapping triangles count twice.
    sum += std::abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2;
  }
  return sum;
}

TEST(CharacterRig, ParseLimits) {
  // The cases edit a rig that parses, so a refusal points at the edit. `ends` holds running point
  // counts: [3,5] cuts five points into 3 and 2, too few for a second outline, while [3,6] gives 3
  // and 3. A span's `end` is exclusive and its last key must sit on end - 1, so with end 20 a key
  // at 19 passes and one at 18 does not.
  const struct {
    const char* name;
    std::string text;
    // Ranges are half-open: [0,5] and [5,30] touch without overlapping, and 30 is a legal end for
    // 30 frames, while a preserved frame of 30 is already past the last one, 29.
    bool parses;
  } kCases[] = {
      {"good", rig_text(), true},
      {"frames 600", replaced(rig_text(), R"("frames":30)", R"("frames":600)"), true},
      {"frames 601", replaced(rig_text(), R"("frames":30)", R"("frames":601)"), false},
      {"fps 120", replaced(rig_text(), R"("fps":24)", R"("fps":120)"), true},
      {"fps 120.5", replaced(rig_text(), R"("fps":24)", R"("fps":120.5)"), false},
      {"schema 2", replaced(rig_text(), R"("schema":1)", R"("schema":2)"), false},
      {"ends [3,5]",
       rig_text(replaced(replaced(kPart, R"("ends":[4])", R"("ends":[3,5])"),
                         R"([[0,0],[1,0],[1,1],[0,1]])", R"([[0,0],[1,0],[1,1],[2,0],[3,0]])")),
       false},
      {"ends [3,6]",
       rig_text(replaced(replaced(kPart, R"("ends":[4])", R"("ends":[3,6])"),
                         R"([[0,0],[1,0],[1,1],[0,1]])",
                         R"([[0,0],[1,0],[1,1],[2,0],[3,0],[3,1]])")),
       true},
      {"keys at 10 and 18", rig_text(replaced(kPart, "[19,", "[18,")), false},
      {"key at 12.5",
       rig_text(replaced(kPart, "[19,0,0,0,0,1]", "[12.5,0,0,0,0,1],[19,0,0,0,0,1]")), false},
      {"scale 0", rig_text(replaced(kPart, "[19,0,0,0,0,1]", "[19,0,0,0,0,0]")), false},
      {"extra key on top", rig_text(kPart, R"(,"note":1)"), false},
      {"extra key in a part", rig_text(replaced(kPart, R"("id":0,)", R"("id":0,"x":1,)")), false},
      {"extra key in a span",
       rig_text(replaced(kPart, R"("start":10,)", R"("start":10,"ease":0,)")), false},
      {"repeated key", rig_text(replaced(kPart, R"("id":0,)", R"("id":0,"id":0,)")), false},
      {"span as an array",
       rig_text(replaced(replaced(kPart, R"({"start":10,"end":20,"keys":)", "[10,20,"), "]]}]}",
                         "]]]]}")),
       true},
      {"part id not its position", rig_text(replaced(kPart, R"("id":0,)", R"("id":1,)")), false},
      {"unknown role", rig_text(replaced(kPart, "gesture.L", "hand")), false},
      {"overlapping volume ranges",
       replaced(rig_text(), R"("volumeRanges":[])", R"("volumeRanges":[[0,5],[4,8]])"), false},
      {"touching volume ranges",
       replaced(rig_text(), R"("volumeRanges":[])", R"("volumeRanges":[[0,5],[5,30]])"), true},
      {"volume range past the frames",
       replaced(rig_text(), R"("volumeRanges":[])", R"("volumeRanges":[[0,31]])"), false},
      {"preserved frames not increasing",
       replaced(rig_text(), R"("preserveMouthFrames":[])", R"("preserveMouthFrames":[3,3])"),
       false},
      {"preserved frame past the frames",
       replaced(rig_text(), R"("preserveMouthFrames":[])", R"("preserveMouthFrames":[30])"), false},
      {"head keys fewer than the frames",
       replaced(rig_text(), R"("headKeys":[])", R"("headKeys":[[0,0,0,0,1]])"), false},
  };
  // EXPECT lets the remaining cases run after a failure, and the message carries the edited JSON.
  for (const auto& c : kCases) {
    EXPECT_EQ(Rig::parse(c.text).has_value(), c.parses) << c.name << "\n" << c.text;
  }
}

// Moving the last key to 20 means `end` must become 21 as well, or the rig would not parse.
TEST(CharacterRig, PartMovesBetweenKeys) {
  // Keys at 10 (offset 0) and 20 (offset x 2, depth 1) over the span 10..21.
  const auto rig = Rig::parse(rig_text(
      replaced(replaced(kPart, R"("end":20)", R"("end":21)"), "[19,0,0,0,0,1]", "[20,2,0,1,0,1]")));
  ASSERT_TRUE(rig.has_value());
  const Detail& part = rig->parts[0];
  // 15.25 is 5.25 frames into a gap of 10, so t = 0.525; point 1 moves from x = 1 to 1 + 1.05 =
  // 2.05.
  const auto mid = part.coordinates(15.25f);
  ASSERT_TRUE(mid.has_value());
  EXPECT_FLOAT_EQ(mid->points[1][0], 1 + 0.525f * 2);  // t = 0.525
  EXPECT_FLOAT_EQ(mid->depth, 0.525f);
  // Exactly on a key the base point must come back unchanged, hence the exact comparison.
  const auto on_key = part.coordinates(10);
  ASSERT_TRUE(on_key.has_value());
  EXPECT_EQ(on_key->points[1], (Point2{1, 0}));
  EXPECT_FALSE(part.coordinates(9.99f).has_value()) << "no span covers it";
  EXPECT_FALSE(part.coordinates(21).has_value());
}

TEST(CharacterRig, SampleBoundsAndFill) {
  // A 4 x 4 square with a 2 x 2 hole (even-odd) over all 30 frames.
  const std::string ring =
      R"({"id":0,"sourceTrack":0,"role":"gesture.L","color":[1,0,0],"ends":[4,8],)"
      R"("base":[[-2,-2],[2,-2],[2,2],[-2,2],[-1,-1],[1,-1],[1,1],[-1,1]],"targets":[],)"
      R"("spans":[{"start":0,"end":30,"keys":[[0,0,0,0.5,0,1],[29,0,0,0.5,0,1]]}]})";
  const auto rig = Rig::parse(rig_text(ring));
  ASSERT_TRUE(rig.has_value());
  // Negative zero compares equal to zero, so it has to pass the lower bound that refuses -0.01.
  const auto s = rig->sample(false, -0.0f);
  ASSERT_TRUE(s.has_value()) << "-0 samples frame 0";
  // 16 for the outer square less 4 for the hole; a fill that ignored the second outline would give
  // 16.
  EXPECT_NEAR(area(*s), 12, 1e-4);
  for (const auto i : s->indices) ASSERT_LT(i, s->vertices.size());
  EXPECT_EQ(s->vertices.front().z, 0.5f);
  EXPECT_EQ(s->vertices.front().red, 1.0f);
  EXPECT_FALSE(s->mouth_centre.has_value());
  // The valid range is half-open: 30 is refused, yet 29.99 is drawn although it lies past the last
  // key at 29.
  EXPECT_FALSE(rig->sample(false, 30).has_value()) << "x = frames";
  EXPECT_TRUE(rig->sample(false, 29.99f).has_value());
  EXPECT_FALSE(rig->sample(false, -0.01f).has_value());
  // NaN makes every ordered comparison false, so a check written only as `x < 0 || x >= frames`
  // would let it through.
  EXPECT_FALSE(rig->sample(false, NAN).has_value());
}

// The coordinate limit applies when sampling, not when parsing: both rigs parse, 10 itself is
// still drawn and 10.01 fails the whole sample.
TEST(CharacterRig, PointsReachingPastTenFailTheSample) {
  // The edge stays text because it is pasted into the JSON.
  for (const auto& [edge, drawn] : {std::pair{"10", true}, std::pair{"10.01", false}}) {
    const auto rig = Rig::parse(rig_text(replaced(
        kPart, "[[0,0],[1,0],[1,1],[0,1]]", std::string("[[0,0],[") + edge + ",0],[1,1],[0,1]]")));
    ASSERT_TRUE(rig.has_value()) << edge;
    EXPECT_EQ(rig->sample(false, 12).has_value(), drawn) << edge;
    // Frame 5 lies before the span's start at 10, so even the oversized part cannot fail it.
    EXPECT_TRUE(rig->sample(false, 5).has_value()) << "a part no span covers is not drawn";
  }
}

TEST(CharacterRig, MouthCentreAndVolume) {
  // A mouth from (-1, -2) to (1, 0) at depth 0.25 over frames 10..19.
  const std::string mouth =
      replaced(replaced(replaced(kPart, "gesture.L", "mouth"), "[[0,0],[1,0],[1,1],[0,1]]",
                        "[[-1,-2],[1,-2],[1,0],[-1,0]]"),
               R"([[10,0,0,0,0,1],[19,0,0,0,0,1]])", R"([[10,0,0,0.25,0,1],[19,0,0,0.25,0,1]])");
  const std::string top = R"(,"volumeRanges":[[5,12]],"preserveMouthFrames":[14])";
  // The empty volumeRanges has to go first, because `top` brings its own and a repeated key is
  // refused.
  const std::string text = replaced(replaced(rig_text(mouth), R"("volumeRanges":[],)", ""),
                                    R"(,"preserveMouthFrames":[])", top);
  const auto rig = Rig::parse(text);
  ASSERT_TRUE(rig.has_value()) << text;

  const auto speaking = rig->sample(true, 11.5f);
  ASSERT_TRUE(speaking.has_value());
  ASSERT_TRUE(speaking->mouth_centre.has_value());
  // Midway between the corners: x = (-1 + 1) / 2 = 0 and y = (-2 + 0) / 2 = -1, with z taken from
  // the key's depth.
  EXPECT_EQ(*speaking->mouth_centre, (Vec3{0, -1, 0.25f}));
  EXPECT_TRUE(speaking->vertices.empty()) << "lip sync hides the drawn mouth";
  EXPECT_TRUE(speaking->volume);

  // 14.5 belongs to frame 14, which is preserved, so the drawn mouth wins over lip sync.
  const auto preserved = rig->sample(true, 14.5f);
  ASSERT_TRUE(preserved.has_value());
  EXPECT_FALSE(preserved->mouth_centre.has_value());
  EXPECT_FALSE(preserved->vertices.empty()) << "a preserved frame draws its mouth";
  EXPECT_FALSE(preserved->volume) << "the range ends before 12";

  // Same time as the first sample but without lip sync: the mouth is drawn and no centre is
  // reported.
  const auto silent = rig->sample(false, 11.5f);
  ASSERT_TRUE(silent.has_value());
  EXPECT_FALSE(silent->mouth_centre.has_value());
  EXPECT_FALSE(silent->vertices.empty());

  const auto uncovered = rig->sample(true, 3);
  ASSERT_TRUE(uncovered.has_value());
  EXPECT_FALSE(uncovered->mouth_centre.has_value()) << "no mouth part covers frame 3";
}

}  // namespace rig_test
}  // namespace kova::character

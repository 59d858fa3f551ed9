#include "kova/sql/index/stem.h"

#include <mutex>

#include "kova/base/shared_library.h"

namespace kova::sql::index {
namespace {

// libstemmer's C interface (libstemmer.h), taken by name from the library.
struct sb_stemmer;
using sb_symbol = unsigned char;

struct StemmerFunctions {
  sb_stemmer* (*stemmer_new)(const char* algorithm, const char* encoding);
  const sb_symbol* (*stemmer_stem)(sb_stemmer* stemmer, const sb_symbol* word, int size);
  int (*stemmer_length)(sb_stemmer* stemmer);
};

#define KOVA_STEMMER_FUNCTIONS(X) X(stemmer_new) X(stemmer_stem) X(stemmer_length)

// Debian's libstemmer0d; its development package names the same file.
constexpr const char* kStemmerLibrary = "libstemmer.so.0d";

// Longer words are not stemmed: a search term holds five characters.
constexpr std::size_t kLongestWordBytes = 64;

// One stemmer for the process: it keeps its work in itself, so one stem is
// taken at a time. It is never freed, as the library stays loaded.
struct Stemmer {
  StemmerFunctions functions{};
  sb_stemmer* russian = nullptr;
  std::mutex busy;
};

Stemmer* open_stemmer() {
  const std::optional<StemmerFunctions> loaded =
      KOVA_LOAD_FUNCTION_TABLE(StemmerFunctions, kStemmerLibrary, base::SharedLibrary::Binding::Now,
                               "sb_", KOVA_STEMMER_FUNCTIONS);
  if (!loaded) return nullptr;
  sb_stemmer* russian = loaded->stemmer_new("russian", "UTF_8");
  if (russian == nullptr) return nullptr;
  auto* stemmer = new Stemmer;
  stemmer->functions = *loaded;
  stemmer->russian = russian;
  return stemmer;
}

#undef KOVA_STEMMER_FUNCTIONS

}  // namespace

std::optional<std::string> russian_stem(std::string_view word) {
  static Stemmer* const stemmer = open_stemmer();
  if (stemmer == nullptr || word.size() > kLongestWordBytes) return std::nullopt;
  const std::lock_guard lock(stemmer->busy);
  const sb_symbol* stem = stemmer->functions.stemmer_stem(
      stemmer->russian, reinterpret_cast<const sb_symbol*>(word.data()),
      static_cast<int>(word.size()));
  if (stem == nullptr) return std::nullopt;
  const int length = stemmer->functions.stemmer_length(stemmer->russian);
  if (length < 0) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(stem), static_cast<std::size_t>(length));
}

}  // namespace kova::sql::index

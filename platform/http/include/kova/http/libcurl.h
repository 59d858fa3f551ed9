#pragma once

// libcurl, loaded the first time a request needs it rather than at every
// start of a program that makes requests: it and the 20 libraries it needs
// were about a third of the dynamic loader's work at each start. The
// functions keep libcurl's names and arguments:
//
//   if (!libcurl::loaded()) return failure;
//   CURL* handle = libcurl::easy_init();
//   libcurl::easy_setopt(handle, CURLOPT_URL, url.c_str());

#include <curl/curl.h>

namespace kova::http::libcurl {

// The functions of libcurl this system calls, by their names without the
// "curl_" in front.
// clang-format off
#define KOVA_LIBCURL_FUNCTIONS(X) \
  X(global_init) \
  X(version_info) \
  X(free) \
  X(easy_init) \
  X(easy_setopt) \
  X(easy_getinfo) \
  X(easy_perform) \
  X(easy_reset) \
  X(easy_cleanup) \
  X(slist_append) \
  X(slist_free_all) \
  X(multi_init) \
  X(multi_add_handle) \
  X(multi_remove_handle) \
  X(multi_perform) \
  X(multi_poll) \
  X(multi_info_read) \
  X(multi_cleanup) \
  X(url) \
  X(url_set) \
  X(url_get) \
  X(url_cleanup)
// clang-format on

struct Functions {
#define KOVA_LIBCURL_FIELD(name) decltype(&::curl_##name) name;
  KOVA_LIBCURL_FUNCTIONS(KOVA_LIBCURL_FIELD)
#undef KOVA_LIBCURL_FIELD
};

// libcurl's functions, loaded on the first call; null when the library or
// one of them cannot be had (every request then fails).
[[nodiscard]] const Functions* functions() noexcept;

[[nodiscard]] inline bool loaded() noexcept {
  return functions() != nullptr;
}

// The calls, once loaded() answered true.
inline CURLcode global_init(long flags) {
  return functions()->global_init(flags);
}
inline curl_version_info_data* version_info(CURLversion version) {
  return functions()->version_info(version);
}
inline void free(void* text) {
  functions()->free(text);
}
inline CURL* easy_init() {
  return functions()->easy_init();
}
// One argument after the option, of the type the option takes.
template <class Value>
CURLcode easy_setopt(CURL* handle, CURLoption option, Value value) {
  return functions()->easy_setopt(handle, option, value);
}
template <class Out>
CURLcode easy_getinfo(CURL* handle, CURLINFO info, Out* out) {
  return functions()->easy_getinfo(handle, info, out);
}
inline CURLcode easy_perform(CURL* handle) {
  return functions()->easy_perform(handle);
}
inline void easy_reset(CURL* handle) {
  functions()->easy_reset(handle);
}
inline void easy_cleanup(CURL* handle) {
  functions()->easy_cleanup(handle);
}
inline curl_slist* slist_append(curl_slist* list, const char* line) {
  return functions()->slist_append(list, line);
}
inline void slist_free_all(curl_slist* list) {
  functions()->slist_free_all(list);
}
inline CURLM* multi_init() {
  return functions()->multi_init();
}
inline CURLMcode multi_add_handle(CURLM* multi, CURL* handle) {
  return functions()->multi_add_handle(multi, handle);
}
inline CURLMcode multi_remove_handle(CURLM* multi, CURL* handle) {
  return functions()->multi_remove_handle(multi, handle);
}
inline CURLMcode multi_perform(CURLM* multi, int* running) {
  return functions()->multi_perform(multi, running);
}
inline CURLMcode multi_poll(CURLM* multi, curl_waitfd* extra, unsigned int count, int timeout_ms,
                            int* ready) {
  return functions()->multi_poll(multi, extra, count, timeout_ms, ready);
}
inline CURLMsg* multi_info_read(CURLM* multi, int* left) {
  return functions()->multi_info_read(multi, left);
}
inline CURLMcode multi_cleanup(CURLM* multi) {
  return functions()->multi_cleanup(multi);
}
inline CURLU* url() {
  return functions()->url();
}
inline CURLUcode url_set(CURLU* url, CURLUPart part, const char* text, unsigned int flags) {
  return functions()->url_set(url, part, text, flags);
}
inline CURLUcode url_get(CURLU* url, CURLUPart part, char** text, unsigned int flags) {
  return functions()->url_get(url, part, text, flags);
}
inline void url_cleanup(CURLU* url) {
  functions()->url_cleanup(url);
}

}  // namespace kova::http::libcurl

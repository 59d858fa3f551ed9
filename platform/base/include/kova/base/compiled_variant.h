#pragma once

// A std::variant of many alternatives costs every file that copies, moves,
// destroys or compares one: each such use instantiates the variant's special
// members over all of its alternatives, and the alternatives' own members
// with them. KOVA_COMPILED_VARIANT declares a variant type whose special
// members and equality are only declared; KOVA_COMPILED_VARIANT_MEMBERS, in
// one source file, defines them there. Every other file just calls them.
//
// The type derives from std::variant and inherits its constructors and
// converting assignment, so std::visit, std::get, std::get_if,
// std::holds_alternative and index() work on it as on the variant itself.
// Each alternative must be equality comparable.
//
//   // header
//   KOVA_COMPILED_VARIANT(JobKinds, ReadDay, ReadNotes, WriteNote);
//   struct Job { JobKey key; JobKinds v; ... };
//   // one source file
//   KOVA_COMPILED_VARIANT_MEMBERS(JobKinds)
//
// A variant declared inside a class (the alternatives of one member) has its
// members defined with the class named apart:
//
//   struct Job { KOVA_COMPILED_VARIANT(Kind, Read, Write); Kind v; };
//   KOVA_COMPILED_VARIANT_MEMBERS_IN(Job, Kind)

#include <variant>  // IWYU pragma: export

#define KOVA_COMPILED_VARIANT(Name, ...)              \
  struct Name : std::variant<__VA_ARGS__> {           \
    using variant::variant;                           \
    using variant::operator=;                         \
    Name() = default;                                 \
    Name(const Name&);                                \
    Name(Name&&) noexcept;                            \
    Name& operator=(const Name&);                     \
    Name& operator=(Name&&) noexcept;                 \
    ~Name();                                          \
    [[nodiscard]] bool operator==(const Name&) const; \
  }

#define KOVA_COMPILED_VARIANT_MEMBERS(Name)                                          \
  Name::Name(const Name&) = default;                                                 \
  Name::Name(Name&&) noexcept = default;                                             \
  Name& Name::operator=(const Name&) = default;                                      \
  Name& Name::operator=(Name&&) noexcept = default;                                  \
  Name::~Name() = default;                                                           \
  bool Name::operator==(const Name& other) const {                                   \
    return static_cast<const variant&>(*this) == static_cast<const variant&>(other); \
  }

#define KOVA_COMPILED_VARIANT_MEMBERS_IN(Scope, Name)                                \
  Scope::Name::Name(const Name&) = default;                                          \
  Scope::Name::Name(Name&&) noexcept = default;                                      \
  Scope::Name& Scope::Name::operator=(const Name&) = default;                        \
  Scope::Name& Scope::Name::operator=(Name&&) noexcept = default;                    \
  Scope::Name::~Name() = default;                                                    \
  bool Scope::Name::operator==(const Name& other) const {                            \
    return static_cast<const variant&>(*this) == static_cast<const variant&>(other); \
  }

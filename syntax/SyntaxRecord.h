#pragma once
// How a syntax record kind is declared. Each kind lists its properties once,
// in declaration order, as a field macro:
//
//   #define VELKOR_FIELDS_TableSource(F) F(std::string, Name)
//   VELKOR_RECORD(TableSource, QuerySource)
//
// which gives the constructor (properties in order, then the span), one
// accessor and one `WithX` copy-with-change per property, `WithSpan`, and the
// hooks that the shared equality, hash, text form and destruction in
// SyntaxRecords.cpp are generated from. Property types must be written
// without top-level commas (use the aliases of SyntaxKind.h).
//
// Records with extra members use VELKOR_RECORD_BEGIN(Kind, Base), the extra
// declarations, then VELKOR_RECORD_END().
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "syntax/VelkorNode.h"

#define VELKOR_DETAIL_PARAM(type, name) type name,
#define VELKOR_DETAIL_INIT(type, name) , name##_(std::move(name))
#define VELKOR_DETAIL_MEMBER(type, name) type name##_;
#define VELKOR_DETAIL_ACCESSORS(type, name)                      \
  const type& name() const noexcept { return name##_; }          \
  std::shared_ptr<const Self> With##name(type value) const {     \
    auto copy = Clone();                                         \
    copy->name##_ = std::move(value);                            \
    return copy;                                                 \
  }

#define VELKOR_RECORD_BEGIN(Kind, Base)                                                      \
  class Kind final : public Base {                                                           \
    using Self = Kind;                                                                       \
                                                                                             \
   public:                                                                                   \
    static constexpr SyntaxKind StaticKind = SyntaxKind::Kind;                               \
    static constexpr std::string_view StaticTypeName = #Kind;                                      \
                                                                                             \
    explicit Kind(VELKOR_FIELDS_##Kind(VELKOR_DETAIL_PARAM) SourceSpan span)                  \
        : Base(SyntaxKind::Kind, span) VELKOR_FIELDS_##Kind(VELKOR_DETAIL_INIT) {}            \
    Kind(const Kind&) = default;                                                             \
    Kind& operator=(const Kind&) = delete;                                                   \
    ~Kind();                                                                                 \
                                                                                             \
    VELKOR_FIELDS_##Kind(VELKOR_DETAIL_ACCESSORS)                                            \
    std::shared_ptr<const Kind> WithSpan(SourceSpan span) const {                            \
      auto copy = Clone();                                                                   \
      copy->span_ = span;                                                                    \
      return copy;                                                                           \
    }                                                                                        \
    /* Calls visitor(name, records.Property...) for each property in order. */               \
    template <class Visitor, class... Records>                                               \
    static void ForEachField(Visitor& visitor, const Records&... records);                   \
                                                                                             \
   private:                                                                                  \
    std::shared_ptr<Kind> Clone() const;                                                     \
    VELKOR_FIELDS_##Kind(VELKOR_DETAIL_MEMBER)                                               \
                                                                                             \
   public:

#define VELKOR_RECORD_END() \
  }                         \
  ;

#define VELKOR_RECORD(Kind, Base) \
  VELKOR_RECORD_BEGIN(Kind, Base) \
  VELKOR_RECORD_END()

// Field list of a record without properties.
#define VELKOR_NO_FIELDS(F)

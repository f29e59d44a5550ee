#pragma once
// How a syntax record kind is declared. Each kind lists its properties once,
// in declaration order, as a field macro taking the visitor F and the kind K:
//
//   #define VELKOR_FIELDS_TableSource(F, K) F(K, std::string, Name)
//   VELKOR_RECORD(TableSource, QuerySource)
//
// which declares the constructor (properties in order, then the span), one
// accessor and one `WithX` copy-with-change per property, and `WithSpan`.
// Their bodies are generated in Syntax{Statement,Query,Expression}Records.cpp,
// and equality, hash, the text form and the iterative destruction by the
// shared record machinery (RecordMachinery.h), from the same lists, so
// including the record headers stays cheap. Property types must be written
// without top-level commas (use the aliases of SyntaxKind.h).
//
// Records with extra members use VELKOR_RECORD_BEGIN(Kind, Base), the extra
// declarations, then VELKOR_RECORD_END().
#include <memory>
#include <optional>
#include <string>

#include "syntax/RecordFields.h"
#include "syntax/VelkorNode.h"

#define VELKOR_DETAIL_PARAM(K, type, name) type name,
#define VELKOR_DETAIL_MEMBER(K, type, name) type name##_;
#define VELKOR_DETAIL_ACCESSORS(K, type, name)           \
  const type& name() const noexcept { return name##_; } \
  std::shared_ptr<const K> With##name(type value) const;

#define VELKOR_RECORD_BEGIN(Kind, Base)                                             \
  class Kind final : public Base {                                                  \
   public:                                                                          \
    static constexpr SyntaxKind StaticKind = SyntaxKind::Kind;                      \
    static constexpr std::string_view StaticTypeName = #Kind;                       \
                                                                                    \
    explicit Kind(VELKOR_FIELDS_##Kind(VELKOR_DETAIL_PARAM, Kind) SourceSpan span); \
    Kind(const Kind&) = default;                                                    \
    Kind& operator=(const Kind&) = delete;                                          \
    ~Kind();                                                                        \
                                                                                    \
    VELKOR_FIELDS_##Kind(VELKOR_DETAIL_ACCESSORS, Kind)                             \
    std::shared_ptr<const Kind> WithSpan(SourceSpan span) const;                    \
    VELKOR_RECORD_FOR_EACH_FIELD(Kind, VELKOR_FIELDS_##Kind)                        \
                                                                                    \
   private:                                                                         \
    VELKOR_FIELDS_##Kind(VELKOR_DETAIL_MEMBER, Kind)                                \
                                                                                    \
   public:

#define VELKOR_RECORD_END() \
  }                         \
  ;

#define VELKOR_RECORD(Kind, Base) \
  VELKOR_RECORD_BEGIN(Kind, Base) \
  VELKOR_RECORD_END()

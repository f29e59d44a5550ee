#pragma once
// The field visit every record kind declares, whatever its family: a field
// macro calls F(K, type, name, ...) per field, and
//
//   VELKOR_RECORD_FOR_EACH_FIELD(Kind, VELKOR_FIELDS_Kind)
//
// inside the class declares ForEachField(visitor, records...), which calls
// visitor(name, records.Field...) for each field in declaration order (one
// record to read a field, two to compare them). Extra columns of a field
// macro are ignored. Only macros, so the record headers stay cheap.

#define VELKOR_RECORD_VISIT(K, type, name, ...) visitor(#name, records.name##_...);

#define VELKOR_RECORD_FOR_EACH_FIELD(Kind, FIELDS)                        \
  template <class Visitor, class... Records>                              \
  static void ForEachField(Visitor& visitor, const Records&... records) { \
    FIELDS(VELKOR_RECORD_VISIT, Kind)(void) visitor;                      \
    ((void)records, ...);                                                 \
  }

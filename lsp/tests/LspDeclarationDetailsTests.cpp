/*
 * Compiles small sources into document snapshots and compares the one-line detail text made for
 * their declarations. A test finds a declaration by name in the snapshot's syntax index and passes
 * it, with the snapshot, to DeclarationDetail. Extension members are checked twice: with the
 * semantics the compile derived, and on a copy with those lists emptied, where the text has to
 * come from the written signature. The last tests go one level lower, to the choice between
 * members of the same name and to the columns a type alias expands to.
 */
#include "lsp/LspDeclarationDetails.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/plan/SymbolicRelationTypes.h"
#include "lsp/LspDocuments.h"
#include "lsp/VelkorLspSyntaxIndex.h"
#include "syntax/ExtensionDeclarations.h"
#include "syntax/Statements.h"
#include "syntax/VelkorDocument.h"

namespace velkor::lsp {
namespace {

// The document store ends with this function, while the returned snapshot is shared and lives on
// in the test.
LspDocumentSnapshotPtr Compile(const std::string& text) {
  LspDocuments documents(24);
  return documents.CreateStandaloneSnapshot("file:///w/a.velkor", text, 1);
}

// Returns a reference into the snapshot's index, so the snapshot must outlive it. The name has to
// match exactly and the first match wins. A missing name throws, which ends the test with the name
// in its message.
const VelkorSyntaxDeclaration& Declaration(const LspDocumentSnapshot& snapshot, const std::string& name) {
  for (const VelkorSyntaxDeclaration& declaration : snapshot.SyntaxIndex->Declarations)
    if (declaration.Name == name) return declaration;
  throw std::runtime_error("no declaration " + name);
}

// A copy of the snapshot as a compile that derived nothing would leave it.
LspDocumentSnapshot WithoutSemantics(const LspDocumentSnapshot& snapshot) {
  LspDocumentSnapshot copy = snapshot;
  // Only the two derived lists are emptied. The syntax index and the document stay, so the same
  // declarations are still found in the copy.
  copy.ExtensionMethodSemantics.clear();
  copy.ExtensionColumnSemantics.clear();
  return copy;
}

TEST(LspDeclarationDetailsTest, TypeAliasesShowTheirDefinitionAndRelationsShowNothing) {
  const LspDocumentSnapshotPtr snapshot =
      Compile("type Users = [id: UInt64, name: String]\ntype Both = Users ++ [extra: Int8]\n"
              "table t [id: UInt64]\nview v = t.select(id)\n");
  // An alias is shown as it was written: Both keeps the name Users and is not expanded into its
  // columns.
  EXPECT_EQ(DeclarationDetail(*snapshot, Declaration(*snapshot, "Users")), "=> [id: UInt64, name: String]");
  EXPECT_EQ(DeclarationDetail(*snapshot, Declaration(*snapshot, "Both")), "=> Users ++ [extra: Int8]");
  EXPECT_EQ(DeclarationDetail(*snapshot, Declaration(*snapshot, "t")), std::nullopt);
  EXPECT_EQ(DeclarationDetail(*snapshot, Declaration(*snapshot, "v")), std::nullopt);
  // A declaration no statement describes, whatever its kind claims.
  EXPECT_EQ(DeclarationDetail(*snapshot, VelkorSyntaxDeclaration{"Missing", VelkorSyntaxKind::Type, {}, {}, true}),
            std::nullopt);
  // The alias is found by the last part of a qualified name, ignoring case.
  EXPECT_EQ(DeclarationDetail(*snapshot, VelkorSyntaxDeclaration{"s.USERS", VelkorSyntaxKind::Type, {}, {}, true}),
            "=> [id: UInt64, name: String]");
}

TEST(LspDeclarationDetailsTest, ExtensionMembersWithoutSemanticsShowTheirWrittenSignature) {
  const LspDocumentSnapshotPtr compiled =
      Compile("type Users = [id: UInt64]\ntype Orders = [id: UInt64]\n"
              "extension Users {\n"
              "  method pick (other: Orders, more: [x: int]) (n: Int32, s: string) = self\n"
              "  method bare = self\n"
              "  column label = id\n"
              "}\n");
  const LspDocumentSnapshot snapshot = WithoutSemantics(*compiled);
  // The receiver is T0 and the table parameters continue the count with T1 and T2; the scalar
  // parameters get no number. The scalar type string is shown as String, while the int inside the
  // relation type stays as written. Nothing was derived, so the result is marked incomplete.
  EXPECT_EQ(DeclarationDetail(snapshot, Declaration(snapshot, "pick")),
            "T0=Users.(other: T1=Orders, more: T2=[x: int])(n: Int32, s: String) => <incomplete>");
  // Both parameter lists are shown even when the method declares neither.
  EXPECT_EQ(DeclarationDetail(snapshot, Declaration(snapshot, "bare")), "T0=Users.()() => <incomplete>");
  EXPECT_EQ(DeclarationDetail(snapshot, Declaration(snapshot, "label")), "Users ++ [label: <unknown>]");
}

TEST(LspDeclarationDetailsTest, ExtensionMembersWithSemanticsShowTheDerivedText) {
  const LspDocumentSnapshotPtr snapshot =
      Compile("extension [id: UInt64, name: String] {\n"
              "  method ids = self.select(id)\n"
              "  column upper_name = upper(name)\n"
              "}\n");
  // Checked first because without derived semantics the detail would fall back to the written
  // signature, and the comparisons below would fail for a less obvious reason.
  ASSERT_EQ(snapshot->ExtensionMethodSemantics.size(), 1u);
  ASSERT_EQ(snapshot->ExtensionColumnSemantics.size(), 1u);
  // The result is given as a change to the receiver: select(id) on a receiver with id and name
  // loses name, hence T0 -- [name: String].
  EXPECT_EQ(DeclarationDetail(*snapshot, Declaration(*snapshot, "ids")), "T0=[id: UInt64, name: String].()() => T0 -- [name: String]");
  EXPECT_EQ(DeclarationDetail(*snapshot, Declaration(*snapshot, "upper_name")),
            "[id: UInt64, name: String] ++ [upper_name: String]");
}

TEST(LspDeclarationDetailsTest, MemberLookupPrefersTheSameSpanThenTheFirstOfTheName) {
  const LspDocumentSnapshotPtr compiled = Compile("extension [id: UInt64] {\n  method a = self\n  column a = id\n}\n");
  const LspDocumentSnapshot snapshot = WithoutSemantics(*compiled);
  // The text starts with the extension, so the first statement can be converted and dereferenced
  // without a null check. A change to the source above has to keep that.
  const auto& extension = *snapshot.Document->Statements()[0]->As<ExtensionDeclarationStatement>();
  const std::string methodText = "T0=[id: UInt64].()() => <incomplete>";
  const std::string columnText = "[id: UInt64] ++ [a: <unknown>]";
  std::vector<VelkorSyntaxDeclaration> members;
  // Declaration() would return just the first "a". Here the method and the column share that name,
  // so both are collected, in the order of the index.
  for (const VelkorSyntaxDeclaration& declaration : snapshot.SyntaxIndex->Declarations)
    if (declaration.Name == "a") members.push_back(declaration);
  // Has to stop the test on a mismatch, since both elements are indexed below.
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(ExtensionMemberDetail(snapshot, extension, members[0]), methodText);
  EXPECT_EQ(ExtensionMemberDetail(snapshot, extension, members[1]), columnText);
  // Without a member of its span, the first member of the name stands in,
  // whatever kind the declaration claims.
  VelkorSyntaxDeclaration moved = members[1];
  moved.Span = SourceSpan::None;
  EXPECT_EQ(ExtensionMemberDetail(snapshot, extension, moved), methodText);
  // The kind still decides whether a lookup takes place: a type gets no detail here, although a
  // member named "a" exists.
  moved.Kind = VelkorSyntaxKind::Type;
  EXPECT_EQ(ExtensionMemberDetail(snapshot, extension, moved), std::nullopt);
  // With a member kind restored, the unknown name alone is the reason for the empty result.
  moved.Kind = VelkorSyntaxKind::ExtensionMethod;
  moved.Name = "b";
  EXPECT_EQ(ExtensionMemberDetail(snapshot, extension, moved), std::nullopt);
  EXPECT_EQ(ExtensionMemberName(*extension.Members()[0]), "a");
  EXPECT_EQ(ExtensionMemberName(*extension.Members()[1]), "a");
}

// Finds the alias by its exact name among the document's statements, skipping those that are not
// type aliases, and lists the columns of its definition. The whole document is passed along
// because the definition may name other aliases. An empty list can mean that the alias has no
// columns or that it was not found.
std::vector<std::string> ContractText(const std::string& text, const std::string& alias) {
  const LspDocumentSnapshotPtr snapshot = Compile(text);
  std::vector<std::string> columns;
  for (const VelkorStatementPtr& statement : snapshot->Document->Statements()) {
    const auto* declared = statement->As<TypeAliasStatement>();
    if (declared == nullptr || declared->Name() != alias) continue;
    for (const SymbolicTypedColumn& column : OutlineContract(*snapshot->Document, declared->Definition().get()))
      columns.push_back(column.Name + ": " + column.Type.Name);
  }
  return columns;
}

TEST(LspDeclarationDetailsTest, OutlineContractExpandsAliasesAndCompositions) {
  const std::string aliases = "type A = [id: UInt64, name: string]\ntype B = [NAME: String]\n";
  using Columns = std::vector<std::string>;
  // Column names are compared ignoring case, so NAME in B removes name from A and leaves id.
  EXPECT_EQ(ContractText(aliases + "type R = A -- B\n", "R"), (Columns{"id: UInt64"}));
  // The column that remains keeps the left side's spelling, name and not NAME, and its type string
  // is shown as String.
  EXPECT_EQ(ContractText(aliases + "type R = A && B\n", "R"), (Columns{"name: String"}));
  // ++ appends without merging, so name and NAME both stay. The lower-case "a" also shows that
  // aliases are found ignoring case.
  EXPECT_EQ(ContractText(aliases + "type R = a ++ B\n", "R"), (Columns{"id: UInt64", "name: String", "NAME: String"}));
  // The same alias expanded in two independent branches is not a cycle.
  EXPECT_EQ(ContractText(aliases + "type R = B ++ B\n", "R"), (Columns{"NAME: String", "NAME: String"}));
  // While S is being expanded, the S inside it adds nothing, which leaves x. In the next row P and
  // Q lead back to each other and no column remains.
  EXPECT_EQ(ContractText("type S = S ++ [x: Int8]\ntype R = S\n", "R"), (Columns{"x: Int8"}));
  EXPECT_EQ(ContractText("type P = Q\ntype Q = P\ntype R = P\n", "R"), Columns{});
  // A name that no alias declares adds no columns, and the rest of the composition is still
  // expanded.
  EXPECT_EQ(ContractText("type R = Unknown ++ [x: Int8]\n", "R"), (Columns{"x: Int8"}));
}

}  // namespace
}  // namespace velkor::lsp

#pragma once
// Every syntax record kind, for code that walks whole trees.
#include "syntax/CommonRecords.h"
#include "syntax/ExtensionDeclarations.h"
#include "syntax/Expressions.h"
#include "syntax/ProcedureStatements.h"
#include "syntax/QueryExpressions.h"
#include "syntax/QueryOperations.h"
#include "syntax/Statements.h"
#include "syntax/TableTypeExpressionRenderer.h"
#include "syntax/TableTypeExpressions.h"
#include "syntax/VelkorDocument.h"
#include "syntax/VelkorNode.h"
#include "syntax/VelkorParseResult.h"

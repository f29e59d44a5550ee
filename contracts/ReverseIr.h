#pragma once
// Every reverse IR record.
#include "contracts/ReverseIrDocument.h"
#include "contracts/ReverseIrExpression.h"
#include "contracts/ReverseIrNode.h"
#include "contracts/ReverseIrOperation.h"
#include "contracts/ReverseIrProjection.h"
#include "contracts/ReverseIrQuery.h"
#include "contracts/ReverseIrSource.h"
#include "contracts/ReverseIrStatement.h"

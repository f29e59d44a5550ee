{
	"meta":
	[
		{
			"name": "explain",
			"type": "String"
		}
	],

	"data":
	[
		["SelectWithUnionQuery (children 2)"],
		[" ExpressionList (children 1)"],
		["  SelectQuery (children 1)"],
		["   ExpressionList (children 1)"],
		["    Literal UInt64_1"],
		[" Identifier CSV"]
	],

	"rows": 6,

	"statistics":
	{
		"elapsed": 0.001163084,
		"rows_read": 6,
		"bytes_read": 200
	}
}

// Runs batches of SQL on the in-process ClickHouse engine of the npm package
// chdb, for the tests' ClickHouseEngine helper.
//
// Standard input: one JSON object {"scripts": [{"statements": [sql, ...]}, ...]}.
// Each script starts from an empty engine: every database but the engine's
// own is dropped and "default" is emptied, then its statements run in order.
// A statement that fails does not stop the script.
// Standard output: one JSON object {"version": "...", "scripts": [[outcome, ...], ...]}
// where an outcome is {"ok": true, "names": [...], "types": [...], "rows": [[...], ...]}
// or {"ok": false, "error": "..."}.
"use strict";
const path = require("path");
const moduleDir = process.env.VELKOR_CHDB_DIR || "/opt/velkor-chdb";
const { Session } = require(path.join(moduleDir, "node_modules", "chdb"));

const kEngineDatabases = new Set(["system", "information_schema", "INFORMATION_SCHEMA", "default"]);

function run(session, sql) {
  try {
    const text = session.query(sql, "JSONCompact");
    if (!text || !text.trim()) return { ok: true, names: [], types: [], rows: [] };
    // A statement with a FORMAT of its own answers in that format: it ran,
    // and its rows are not read.
    let result = null;
    try {
      result = JSON.parse(text);
    } catch (e) {
      result = null;
    }
    if (!result || !Array.isArray(result.meta)) return { ok: true, names: [], types: [], rows: [] };
    return {
      ok: true,
      names: result.meta.map((m) => m.name),
      types: result.meta.map((m) => m.type),
      rows: result.data,
    };
  } catch (e) {
    return { ok: false, error: String(e && e.message ? e.message : e) };
  }
}

function reset(session) {
  const listed = JSON.parse(session.query("SELECT name FROM system.databases", "JSONCompact")).data;
  for (const [name] of listed)
    if (!kEngineDatabases.has(name)) session.query("DROP DATABASE `" + name.replace(/`/g, "``") + "` SYNC");
  const tables = JSON.parse(
    session.query("SELECT name FROM system.tables WHERE database = 'default' ORDER BY name", "JSONCompact")).data;
  for (const [name] of tables) session.query("DROP TABLE IF EXISTS default.`" + name.replace(/`/g, "``") + "` SYNC");
}

let input = "";
process.stdin.setEncoding("utf8");
process.stdin.on("data", (chunk) => (input += chunk));
process.stdin.on("end", () => {
  const request = JSON.parse(input);
  const session = new Session();
  const version = JSON.parse(session.query("SELECT version()", "JSONCompact")).data[0][0];
  const scripts = [];
  for (const script of request.scripts) {
    reset(session);
    scripts.push(script.statements.map((sql) => run(session, sql)));
  }
  session.close();
  process.stdout.write(JSON.stringify({ version, scripts }));
});

// The text oracle of the tests: seeded random edits applied by the editors'
// own text library (vscode-languageserver-textdocument, on NODE_PATH).
//
//   node text-edit-oracle.js <seed> <steps> <settings as JSON>
//
// Settings: pieces (the strings texts are made of), initialText (or
// initialPieces: at most that many pieces drawn), wholeTextOneIn (one edit
// in that many replaces the whole text, with at most wholeTextPieces
// pieces), maxCharacter (positions' characters are drawn below it) and
// editPieces (at most that many pieces inserted by a range edit). Edits
// have astral characters, CR, LF and CRLF, ranges that split surrogate
// pairs or run past line ends, and reversed ranges, as the pieces and
// positions make them.
//
// Prints one JSON line per step, the initial text first as step 0: the
// change and the resulting text as hex of its UTF-8 bytes (a lone
// surrogate half encodes as U+FFFD, as it would on the wire).
const { TextDocument } = require('vscode-languageserver-textdocument');
let state = Number(process.argv[2]) >>> 0;
const steps = Number(process.argv[3]);
const settings = JSON.parse(process.argv[4]);
function next() { state = (Math.imul(state, 1664525) + 1013904223) >>> 0; return state; }
function pick(n) { return next() % n; }
const pieces = settings.pieces;
function piecesText(max) { let t = ''; const n = pick(max + 1); for (let i = 0; i < n; i++) t += pieces[pick(pieces.length)]; return t; }
const initial = typeof settings.initialText === 'string' ? settings.initialText : piecesText(settings.initialPieces);
let doc = TextDocument.create('file:///oracle', 'velkor', 0, initial);
function print(change) { console.log(JSON.stringify({ change, hex: Buffer.from(doc.getText(), 'utf8').toString('hex') })); }
print({ text: doc.getText() });
for (let step = 1; step <= steps; step++) {
  let change;
  if (pick(settings.wholeTextOneIn) === 0) {
    change = { text: piecesText(settings.wholeTextPieces) };
  } else {
    const lines = doc.lineCount;
    const position = () => ({ line: pick(lines), character: pick(settings.maxCharacter) });
    const start = position();
    const end = pick(3) === 0 ? start : position();
    change = { range: { start, end }, text: piecesText(settings.editPieces) };
  }
  doc = TextDocument.update(doc, [change], step);
  // The library updates its line table edit by edit and miscounts a CR and
  // an LF that an edit joins into one CRLF; the editor's view is the fresh
  // table, so the oracle is re-based on it when the two differ.
  const fresh = TextDocument.create(doc.uri, 'velkor', step, doc.getText());
  let stale = fresh.lineCount !== doc.lineCount;
  for (let line = 0; !stale && line < fresh.lineCount; line++)
    stale = fresh.offsetAt({ line, character: 0 }) !== doc.offsetAt({ line, character: 0 });
  if (stale) doc = fresh;
  print(change);
}

import { displayPath } from './paths';

// Bidirectional controls in a name could make it read as something else
// ("rtl\u202Egnp.exe" reads "rtlexe.png"): on screen each one is shown as a
// visible mark such as "⟨U+202E⟩". Only the text shown changes; commands,
// copies and the queue keep the name as it is. A plain function, so canvas
// drawing and native tooltips can use it as well as the page's elements.
const bidiControls = /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/g;

const mark = (c: string) => `⟨U+${c.codePointAt(0)!.toString(16).toUpperCase().padStart(4, '0')}⟩`;

export const markBidi = (text: string) => text.replace(bidiControls, mark);

// A path as shown (with '\'), its controls marked.
export const markedPath = (path: string) => markBidi(displayPath(path));

// A name inside a longer plain text (a native tooltip, a menu label) sits
// between FSI and PDI, the plain-text form of a bidirectional isolate, so
// right-to-left letters in it cannot reorder the text around it.
export const isolated = (text: string) => `\u2068${markBidi(text)}\u2069`;

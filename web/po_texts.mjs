// The page's texts from a gettext catalogue: po/LANG.po into JSON
// { "English": "translation" } for the entries that have one.
import { readFileSync } from 'node:fs';

const unquote = (s) => JSON.parse(s);
const texts = {};
let id = null;
let str = null;
let part = null;
let fuzzy = false;
const flush = () => {
  if (id && str && !fuzzy) texts[id] = str;
  id = null;
  str = null;
  part = null;
  fuzzy = false;
};
for (const line of readFileSync(process.argv[2], 'utf8').split('\n')) {
  if (line.startsWith('#,') && line.includes('fuzzy')) {
    flush();
    fuzzy = true;
  } else if (line.startsWith('msgid ')) {
    if (part === 'str') {
      const keep = fuzzy;
      flush();
      fuzzy = keep;
    }
    id = unquote(line.slice(6));
    part = 'id';
  } else if (line.startsWith('msgstr ')) {
    str = unquote(line.slice(7));
    part = 'str';
  } else if (line.startsWith('"') && part) {
    if (part === 'id') id += unquote(line);
    else str += unquote(line);
  } else if (line.startsWith('msgid_plural') || line.startsWith('msgstr[')) {
    part = null;
  } else if (line.trim() === '') {
    flush();
  }
}
flush();
process.stdout.write(JSON.stringify(texts));

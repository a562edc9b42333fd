// The client's redaction of log lines, for the page's own console: secrets
// in URL credentials ("scheme://user:password@host" keeps scheme and host)
// and in "token=" parameters after "#", "?" or "&" (the dashboard's
// "#token=" address) are masked. Terminal output may hold such text when the
// shell printed it.

export const REDACTION_MASK = '***';

// Where a URL's authority ends.
const AUTHORITY_END = /[/?#"'<>\s]/;
// Where a token parameter's value ends.
const PARAMETER_END = /[&"'\s]/;

// One pass: the next "://" is looked for from the authority's last character
// on, since a list such as "http://a,https://u:p@b" runs the second scheme
// into the first authority.
function maskUrlCredentials(input: string): string {
  let out = '';
  let copied = 0;
  for (let pos = input.indexOf('://'); pos >= 0; ) {
    const start = pos + 3;
    let end = start;
    let lastAt = -1;
    for (; end < input.length && !AUTHORITY_END.test(input[end]); end += 1) {
      if (input[end] === '@') lastAt = end;
    }
    if (lastAt >= 0) {
      out += input.slice(copied, start) + REDACTION_MASK;
      copied = lastAt;
    }
    pos = input.indexOf('://', end > start ? end - 1 : start);
  }
  return out + input.slice(copied);
}

function maskTokenParameters(input: string): string {
  const name = 'token=';
  let out = '';
  let copied = 0;
  for (let pos = input.indexOf(name); pos >= 0; pos = input.indexOf(name, pos + 1)) {
    if (pos === 0 || !'#?&'.includes(input[pos - 1])) continue;
    const start = pos + name.length;
    let end = start;
    while (end < input.length && !PARAMETER_END.test(input[end])) end += 1;
    if (end === start) continue;
    out += input.slice(copied, start) + REDACTION_MASK;
    copied = end;
    pos = end - 1;
  }
  return out + input.slice(copied);
}

/** `text` as a log line may show it. */
export const redactText = (text: string): string => maskTokenParameters(maskUrlCredentials(text));

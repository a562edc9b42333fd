import { describe, expect, it } from 'vitest';
import { csvCell, usageCsv, usageExportFile, usageJson } from './usage-export';
import { usageSession } from '../../../test/support/views/usage/usage-test-data';

const rows = [
  usageSession({ key: 'agent:main:main', label: 'Desk, "north"', sessionId: 's1', channel: 'webchat', messages: 2, input: 10, output: 5, totalTokens: 15, totalCost: 0.25 }),
  usageSession({ key: 'agent:main:x', label: '=HYPERLINK("http://evil")', totalTokens: 1, daily: [{ date: '2026-12-01', tokens: 1, cost: 0 }] }),
];

describe('usage export', () => {
  it.each([
    ['plain', 'plain'],
    ['a,b', '"a,b"'],
    ['say "hi"', '"say ""hi"""'],
    ['two\nlines', '"two\nlines"'],
    ['=1+1', "'=1+1"],
    ['+cmd', "'+cmd"],
    ['-2', "'-2"],
    ['@SUM(A1)', "'@SUM(A1)"],
    ['=A1,B1', `"'=A1,B1"`],
    [-2, '-2'],
    [0.125, '0.125'],
  ])('the cell %j is written %s', (value, cell) => {
    expect(csvCell(value)).toBe(cell);
  });

  it('writes the given rows in order, one CSV line and one JSON record each', () => {
    expect(usageCsv(rows).split('\r\n')).toEqual([
      'key,label,sessionId,agentId,channel,provider,model,messages,input,output,cacheRead,cacheWrite,totalTokens,totalCost',
      'agent:main:main,"Desk, ""north""",s1,main,webchat,openai,gpt-4o,2,10,5,0,0,15,0.25',
      `agent:main:x,"'=HYPERLINK(""http://evil"")",,main,,openai,gpt-4o,0,0,0,0,0,1,0`,
      '',
    ]);
    const json = JSON.parse(usageJson(rows)) as Record<string, unknown>[];
    expect(json.map((row) => row.key)).toEqual(['agent:main:main', 'agent:main:x']);
    expect(json[0]).toEqual({
      key: 'agent:main:main', label: 'Desk, "north"', sessionId: 's1', agentId: 'main', channel: 'webchat', provider: 'openai',
      model: 'gpt-4o', messages: 2, input: 10, output: 5, cacheRead: 0, cacheWrite: 0, totalTokens: 15, totalCost: 0.25,
    });
    expect(usageCsv([])).toBe('key,label,sessionId,agentId,channel,provider,model,messages,input,output,cacheRead,cacheWrite,totalTokens,totalCost\r\n');
  });

  it('names the file after the range', () => {
    expect(usageExportFile(rows, 'csv', '2026-12-01', '2026-12-07')).toMatchObject({ fileName: 'usage-2026-12-01-to-2026-12-07.csv', mimeType: 'text/csv;charset=utf-8' });
    expect(usageExportFile([], 'json', '2026-12-01', '2026-12-07')).toEqual({ fileName: 'usage-2026-12-01-to-2026-12-07.json', mimeType: 'application/json', text: '[]\n' });
  });
});

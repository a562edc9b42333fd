// The published emulator behind the view: a write settles once the emulator
// has parsed it, and what is still queued when the emulator is disposed
// settles too, so a tab shown again never holds the session's output back.
import { describe, expect, it } from 'vitest';
import { createXtermEmulator } from './xterm-emulator';

describe('the emulator\'s writes', () => {
  it('settle once parsed, and when the emulator is disposed before that', async () => {
    const emulator = await createXtermEmulator();
    await expect(emulator.write('parsed\r\n')).resolves.toBeUndefined();
    const unparsed = emulator.write('x'.repeat(1 << 20));
    emulator.dispose();
    await expect(unparsed).resolves.toBeUndefined();
  });
});

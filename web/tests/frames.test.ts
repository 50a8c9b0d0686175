import { describe, expect, it } from 'vitest';
import { asciiBase64ToBytes, base64ToBytes, bytesToBase64 } from '@/lib/base64';
import { frameDataUrl } from '@/features/loop/current-frame';

function bytes(length: number): number[] {
  return Array.from({ length }, (_, i) => (i * 31 + 7) % 256);
}

describe('frame pictures', () => {
  it.each([0, 1, 2, 3, 0x8000, 0x8000 + 1, 3 * 0x8000 + 17, 1_000_001])(
    'encodes %i bytes as standard Base64, from a JSON array or a byte array',
    (length) => {
      const data = bytes(length);
      const expected = Buffer.from(data).toString('base64');
      expect(bytesToBase64(data)).toBe(expected);
      expect(bytesToBase64(Uint8Array.from(data))).toBe(expected);
      expect(Buffer.from(base64ToBytes(expected)).equals(Buffer.from(data))).toBe(true);
      const ascii = new TextEncoder().encode(`"${expected}"`);
      expect(Buffer.from(asciiBase64ToBytes(ascii, 1, ascii.length - 1) ?? []).equals(Buffer.from(data))).toBe(true);
    },
  );

  it.each(['QQ', 'QQ=', 'Q===', 'QQ==QQ==', 'QU I=', 'QUI\n', 'QUI-', 'QUI_', '=QUI', 'Q=I='])(
    'leaves %j, which is not plain padded standard Base64, to the lenient decoder',
    (text) => {
      expect(asciiBase64ToBytes(new TextEncoder().encode(text))).toBeNull();
    },
  );

  it('shows a frame as a JPEG data URL', () => {
    expect(frameDataUrl({ data: [0xff, 0xd8, 0xff, 0xd9], timestamp: 0, width: 1920, height: 1080 })).toBe(
      'data:image/jpeg;base64,/9j/2Q==',
    );
  });
});

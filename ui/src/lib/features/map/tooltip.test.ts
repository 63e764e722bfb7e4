import { describe, expect, it } from 'vitest';
import { countLine, placeTooltip, summaryRest } from './tooltip';

describe('tooltip placement', () => {
  const W = 1400;
  const H = 900;
  it.each([
    // px, py, left, top, placement, arrow
    ['more room left, over 375', 1000, 100, 625, 115, 'bottom', 'right'],
    ['more room right', 300, 100, 315, 115, 'bottom', 'left'],
    ['equal room, over 375 each: right side wins', 700, 100, 715, 115, 'bottom', 'left'],
    ['near the bottom with room above', 300, 700, 315, 365, 'top', 'left'],
    ['exactly 335 below and more above', 300, 565, 315, 230, 'top', 'left'],
    ['336 below stays below', 300, 564, 315, 579, 'bottom', 'left'],
  ] as const)('%s', (_, px, py, left, top, placement, arrowSide) => {
    expect(placeTooltip(px, py, W, H)).toEqual({ left, top, placement, arrowSide });
  });

  it('centres on the pointer in a narrow window, ending 10 px inside the right edge, starting 10 px in at least', () => {
    expect(placeTooltip(370, 50, 740, 900)).toMatchObject({ left: 190, arrowSide: 'center' });
    expect(placeTooltip(350, 50, 500, 900)).toMatchObject({ left: 500 - 370, arrowSide: 'center' });
    expect(placeTooltip(100, 50, 370, 900)).toMatchObject({ left: 10, arrowSide: 'center' });
  });

  it('opens below when there is no room either way', () => {
    expect(placeTooltip(300, 200, 1400, 400)).toMatchObject({ top: 215, placement: 'bottom' });
  });
});

describe('tooltip text', () => {
  const now = Date.parse('2026-12-16T12:00:00Z');
  it('says " note" for one and " notes" otherwise, with the fresh mark and the stored date', () => {
    expect(countLine({ slug: 'de', noteCount: 1, lastUpdated: '2026-12-16', tags: [] }, now)).toEqual({
      count: 1,
      unit: ' note',
      fresh: true,
      updated: '2026-12-16',
    });
    expect(countLine({ slug: 'de', noteCount: 0, lastUpdated: null, tags: [] }, now)).toEqual({
      count: 0,
      unit: ' notes',
      fresh: false,
      updated: null,
    });
    expect(countLine({ slug: 'fr', noteCount: 2, lastUpdated: '2026-11-01', tags: [] }, now)?.fresh).toBe(false);
    expect(countLine(undefined, now)).toBeNull();
  });

  it('cuts a summary that begins with the name, then one comma and the white space after it', () => {
    expect(
      summaryRest('Australia', 'Australia and New Zealand; UN member; in Oceania; capital Canberra; AUD currency.'),
    ).toBe('and New Zealand; UN member; in Oceania; capital Canberra; AUD currency.');
    expect(summaryRest('Chad', 'CHAD,  a test')).toBe('a test');
    expect(summaryRest('Chad', 'Chad,, twice')).toBe(', twice');
    expect(summaryRest('Germany', 'Western Europe; UN member; in Europe.')).toBe('Western Europe; UN member; in Europe.');
  });
});

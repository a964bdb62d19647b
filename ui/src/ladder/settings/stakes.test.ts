import { describe, expect, it } from 'vitest';
import { commitStake, removeStake } from './stakes';

const DEFAULT = [10, 50, 100, 200, 500, 1000];

describe('committing a stake preset', () => {
  it.each<[string, number[], number, string, number[] | null]>([
    ['editing 50 to 100 keeps one 100, where the first one was', DEFAULT, 1, '100', [10, 100, 200, 500, 1000]],
    ['editing 100 to 50 keeps the 50 in front', DEFAULT, 2, '50', [10, 50, 200, 500, 1000]],
    ['an edit is floored', DEFAULT, 0, '25.9', [25, 50, 100, 200, 500, 1000]],
    ['a new value is appended', DEFAULT, -1, '30', [...DEFAULT, 30]],
    ['a new value already present changes nothing', DEFAULT, -1, '200', null],
    ['no ninth preset', [1, 2, 3, 4, 5, 6, 7, 8], -1, '9', null],
    ['an edit still works at eight', [1, 2, 3, 4, 5, 6, 7, 8], 7, '9', [1, 2, 3, 4, 5, 6, 7, 9]],
    ['zero is refused', DEFAULT, 0, '0', null],
    ['a fraction under one floors to zero and is refused', DEFAULT, 0, '0.5', null],
    ['a negative is refused', DEFAULT, 0, '-5', null],
    ['text is refused', DEFAULT, 0, 'abc', null],
    ['an empty field is refused', DEFAULT, -1, '', null],
    ['infinity is refused', DEFAULT, -1, 'Infinity', null],
  ])('%s', (_name, stakes, index, text, expected) => {
    expect(commitStake(stakes, index, text)).toEqual(expected);
  });
});

describe('removing a stake preset', () => {
  it.each<[string, number[], number, number[] | null]>([
    ['removes the one asked', [10, 50, 100], 1, [10, 100]],
    ['keeps the last one', [10], 0, null],
    ['ignores an index outside the list', [10, 50], 5, null],
  ])('%s', (_name, stakes, index, expected) => {
    expect(removeStake(stakes, index)).toEqual(expected);
  });
});

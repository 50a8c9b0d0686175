import { render, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { StepIndicator } from '@/main-view/step-indicator';

const LABELS = ['Go live', 'Record', 'Loop'];

function steps() {
  return screen.getAllByRole('listitem').filter((item) => item.getAttribute('aria-hidden') !== 'true');
}

describe('StepIndicator', () => {
  it.each([
    [1, ['current', 'upcoming', 'upcoming'], ['pending', 'pending']],
    [2, ['done', 'current', 'upcoming'], ['done', 'pending']],
    [3, ['done', 'done', 'current'], ['done', 'done']],
  ])('at step %i marks the steps %j and connectors %j', (current, states, connectors) => {
    const { container } = render(<StepIndicator current={current} steps={LABELS} />);
    expect(steps().map((item) => item.dataset.state)).toEqual(states);
    expect(
      Array.from(container.querySelectorAll('[data-connector]')).map((c) => (c as HTMLElement).dataset.connector),
    ).toEqual(connectors);
    steps().forEach((item, index) => {
      const number = within(item).queryByText(String(index + 1));
      // A finished step shows a check mark in place of its number.
      if (states[index] === 'done') expect(number).toBeNull();
      else expect(number).not.toBeNull();
      expect(within(item).getByText(LABELS[index])).toBeTruthy();
    });
    expect(
      screen
        .getByText(LABELS[current - 1])
        .closest('li')
        ?.getAttribute('aria-current'),
    ).toBe('step');
  });
});

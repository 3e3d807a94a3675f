// Waiting in page tests for what the code does, never for a fixed time.
import { act } from "react";
import { vi } from "vitest";

/**
 * Lets the code's timers, frames and promises run, inside act so React
 * renders what they set, as many turns as it takes until `check` passes;
 * it fails with `check`'s last error once `timeout` ms have gone by. The
 * bound is far above what any step needs: a busy machine is slow, and the
 * wait ends as soon as the check holds.
 */
export function actUntil(check: () => void | Promise<void>, timeout = 30_000): Promise<void> {
  return vi.waitFor(
    async () => {
      await act(() => new Promise<void>((resolve) => setTimeout(resolve, 5)));
      await check();
    },
    { timeout, interval: 0 },
  );
}

// Runs `run` once the change just made has been painted: after `frames`
// animation frames have begun, in a task of its own. A hidden page draws no
// frames, so it runs after `latestMs` at the latest.
export function afterPaint(run: () => void, frames: number, latestMs: number): void {
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    run();
  };
  const frame = (left: number) => {
    if (left === 0) setTimeout(once);
    else requestAnimationFrame(() => frame(left - 1));
  };
  frame(frames);
  setTimeout(once, latestMs);
}

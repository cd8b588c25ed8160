// The stand-in bridge inside a unit test: a window object of its own with
// the scripted bridge on it.
import { BridgeScript, installStandIn, type Answer, type StandInPage } from './standin';

export interface FakeBridge {
  script: BridgeScript;
  page: StandInPage;
}

export function installFakeBridge(answers: Record<string, Answer> = {}): FakeBridge {
  const script = new BridgeScript(answers);
  // A DOM test keeps its window; a plain one gets a bare object as one.
  const g = globalThis as Record<string, unknown>;
  const win = (typeof document === 'undefined' ? (g.window = {}) : g.window) as Record<string, unknown>;
  installStandIn(win, (request) => script.handle(request));
  return { script, page: win.__qvStandIn as StandInPage };
}

// Lets every pending reply and its handlers run.
export const settle = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

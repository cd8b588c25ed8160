// The page in a browser without the back end (npm run dev): the page tests'
// scripted stand-in put where the shell's bridge would be, answering with
// the page tests' drives. Loaded before the page's own script. In the
// console, `__qvDev.script` holds every call and takes other answers
// (`__qvDev.script.on('find_duplicates', {...})`), and `__qvStandIn.emit`
// sends an event.
import { heatmapAnswers } from '../page-tests/lib/heatmaps';
import { startAnswers } from '../page-tests/lib/answers';
import { BridgeScript, installStandIn } from '../test-support/standin';

// Every deletion succeeds.
const deleted = ({ paths }: Record<string, unknown>) => ({
  outcomes: (paths as string[]).map((path) => ({ path, success: true, error: null })),
  totalFreed: 0,
});

const script = new BridgeScript({
  ...startAnswers(),
  ...heatmapAnswers(),
  save_snapshot: null,
  delete_to_recycle_bin: deleted,
  delete_permanently: deleted,
});
installStandIn(window, (request) => script.handle(request));
Object.assign(window, { __qvDev: { script } });

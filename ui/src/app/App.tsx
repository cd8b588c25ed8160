// The root: the window's title from the version, and the splash until the
// back end has answered its first question; then the main screen and, beside
// it for the page's whole life, the update prompt.
import { useEffect, useLayoutEffect, useState } from 'react';
import { isPortable, setWindowTitle } from '../shared/bridge/commands';
import { useAppVersion } from '../shared/hooks/useAppVersion';
import { mark } from '../shared/perf';
import { StartupSplash } from '../views/shell/StartupSplash';
import { UpdatePrompt } from '../views/update/UpdatePrompt';
import { MainShell } from './MainShell';

export function App() {
  const version = useAppVersion();
  const [started, setStarted] = useState(false);

  useEffect(() => {
    if (version) setWindowTitle(`Quillvane ${version}`).catch(() => undefined);
  }, [version]);

  // Asked as soon as the splash is in the document, not a frame later.
  useLayoutEffect(() => {
    // The answer itself does not matter here; a failure counts as one.
    isPortable()
      .catch(() => false)
      .then(() => {
        mark('quillvane:is_portable');
        setStarted(true);
      });
  }, []);

  return (
    <div className="flex h-full flex-col">
      {started ? (
        <>
          <MainShell />
          <UpdatePrompt />
        </>
      ) : (
        <StartupSplash />
      )}
    </div>
  );
}

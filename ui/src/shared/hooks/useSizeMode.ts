import type { SizeMode } from '../formats/sizes';
import { useSettingsStore } from '../stores/settingsStore';

// The size mode; the caller is drawn again when it changes.
export const useSizeMode = (): SizeMode => useSettingsStore((s) => s.sizeMode);

import { afterEach, describe, expect, it, vi } from 'vitest';
import { createHeatmapPanelStore } from './heatmapPanelStore';
import { createSettingsStore, settingsKey } from './settingsStore';
import { MemoryStorage } from '../../../test-support/memoryStorage';

const defaults = { includeNetworkDrives: false, confirmPermanentDelete: true, showHiddenFiles: true, sizeMode: 'logical' };
const fields = (s: object) => Object.fromEntries(Object.keys(defaults).map((k) => [k, (s as Record<string, unknown>)[k]]));

afterEach(() => vi.restoreAllMocks());

describe('the settings store', () => {
  it.each<[string, string | undefined, Record<string, unknown>]>([
    ['nothing stored', undefined, defaults],
    ['all four stored', '{"state":{"includeNetworkDrives":true,"confirmPermanentDelete":false,"showHiddenFiles":false,"sizeMode":"disk"},"version":0}', { includeNetworkDrives: true, confirmPermanentDelete: false, showHiddenFiles: false, sizeMode: 'disk' }],
    ['one stored, no version', '{"state":{"sizeMode":"disk"}}', { ...defaults, sizeMode: 'disk' }],
    ['values not allowed', '{"state":{"sizeMode":"huge","includeNetworkDrives":"yes"},"version":0}', defaults],
    ['not JSON', '{"state":', defaults],
    ['a state that is no record', '{"state":[1,2],"version":0}', defaults],
  ])('%s', (_, stored, want) => {
    const storage = new MemoryStorage(stored === undefined ? {} : { [settingsKey]: stored });
    const store = createSettingsStore(() => storage);
    expect(fields(store.getState())).toEqual(want);
    expect(storage.writes).toBe(0);
  });

  it('ignores another version, says why, and keeps the stored text until a change', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const text = '{"state":{"sizeMode":"disk"},"version":1}';
    const storage = new MemoryStorage({ [settingsKey]: text });
    const store = createSettingsStore(() => storage);
    expect(store.getState().sizeMode).toBe('logical');
    expect(error).toHaveBeenCalledWith("State loaded from storage couldn't be migrated since no migrate function was provided");
    expect(storage.items.get(settingsKey)).toBe(text);
    store.getState().setShowHiddenFiles(false);
    expect(storage.items.get(settingsKey)).toBe(
      '{"state":{"includeNetworkDrives":false,"confirmPermanentDelete":true,"showHiddenFiles":false,"sizeMode":"logical"},"version":0}',
    );
  });

  it('writes the whole value in field order on every change, keeping members it does not know', () => {
    const storage = new MemoryStorage({ [settingsKey]: '{"state":{"later":7,"sizeMode":"disk"},"version":0}' });
    const store = createSettingsStore(() => storage);
    store.getState().setIncludeNetworkDrives(true);
    expect(storage.items.get(settingsKey)).toBe(
      '{"state":{"includeNetworkDrives":true,"confirmPermanentDelete":true,"showHiddenFiles":true,"sizeMode":"disk","later":7},"version":0}',
    );
    store.getState().setSizeMode('logical');
    store.getState().setConfirmPermanentDelete(false);
    expect(JSON.parse(storage.items.get(settingsKey)!).state).toMatchObject({ sizeMode: 'logical', confirmPermanentDelete: false });
  });

  it('works in memory when the storage is full or missing', () => {
    const full = createSettingsStore(() => new MemoryStorage({}, true));
    expect(() => full.getState().setSizeMode('disk')).not.toThrow();
    expect(full.getState().sizeMode).toBe('disk');

    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const none = createSettingsStore(() => undefined);
    none.getState().setSizeMode('disk');
    none.getState().setSizeMode('logical');
    expect(none.getState().sizeMode).toBe('logical');
    expect(warn).toHaveBeenCalledTimes(2);
  });
});

describe('the heat-map panel store', () => {
  it.each([
    [undefined, true],
    ['false', false],
    ['true', true],
    ['False', true],
    ['0', true],
    ['', true],
  ])('stored %s shows the panel: %s', (stored, visible) => {
    const storage = new MemoryStorage(stored === undefined ? {} : { 'quillvane.heatmapVisible': stored });
    expect(createHeatmapPanelStore(storage).getState().heatmapVisible).toBe(visible);
  });

  it('stores each toggle as text, and goes on when the write fails', () => {
    const storage = new MemoryStorage();
    const store = createHeatmapPanelStore(storage);
    store.getState().toggleHeatmap();
    expect(storage.items.get('quillvane.heatmapVisible')).toBe('false');
    store.getState().toggleHeatmap();
    expect(storage.items.get('quillvane.heatmapVisible')).toBe('true');
    const broken = createHeatmapPanelStore(new MemoryStorage({}, true));
    broken.getState().toggleHeatmap();
    expect(broken.getState().heatmapVisible).toBe(false);
  });
});

// The page's local storage lives in the per-user data folder.
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { test } from 'node:test';
import { makeHome, startSession, waitForStartPage } from '../lib/harness.js';

test('local storage survives a restart', async () => {
  const home = makeHome();
  const value = randomUUID();
  const first = await startSession(home);
  try {
    await waitForStartPage(first.driver);
    await first.driver.executeScript("localStorage.setItem('quillvane.e2e', arguments[0]);", value);
  } finally {
    await first.quit();
  }
  const second = await startSession(home);
  try {
    await waitForStartPage(second.driver);
    assert.equal(await second.driver.executeScript("return localStorage.getItem('quillvane.e2e');"), value);
  } finally {
    await second.quit();
  }
});

// The page's tests and their tools: without chromium they skip, and under
// CI=true they fail instead.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));

function runWithout(ci) {
  const env = { ...process.env, CALCCONV_CHROMIUM: join(here, 'no-such-chromium') };
  delete env.CI;
  // A test runner of its own, not a child of this one.
  delete env.NODE_TEST_CONTEXT;
  if (ci) env.CI = 'true';
  // The test file that needs the least before it asks for its tools.
  return spawnSync(process.execPath, ['--test', join(here, 'japanese.test.mjs')], { env, encoding: 'utf8' });
}

test('a missing chromium skips the tests, and fails them under CI=true', () => {
  const skipped = runWithout(false);
  assert.equal(skipped.status, 0, skipped.stdout + skipped.stderr);
  assert.match(skipped.stdout, /# skipped [1-9]/);
  const failed = runWithout(true);
  assert.notEqual(failed.status, 0, failed.stdout);
  assert.match(failed.stdout + failed.stderr, /missing: .*no-such-chromium/);
});

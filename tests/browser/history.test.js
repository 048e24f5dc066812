// Undo and redo in a tab of two documents, as the page shows them: each follows the document
// edited (undone) last in the tab, not the active one, and its button names the step and the
// document before it is pressed; Save is there only for a document with something to save.
const { test, expect } = require('./serve.js');

test.describe.configure({ mode: 'serial' });

async function openFromFolder(page, name, button) {
  await page.getByRole('button', { name: 'Open…' }).click();
  await page.locator('#browser-entries li').filter({ hasText: name }).getByRole('button', { name: button, exact: true }).click();
  await expect(page.locator('#browser')).not.toBeVisible();
}

// ImposeLoudnessCurve on target (its option's label), the swell its envelope read in windows of
// window seconds: one step of target.
async function imposeOn(page, target, window = '0.25') {
  await page.getByRole('button', { name: 'Functions ▾' }).click();
  await page.getByRole('menuitem', { name: /ImposeLoudnessCurve/ }).click();
  await page.locator('#run select[name="target"]').selectOption({ label: target });
  await page.locator('#run select[name="envelope"]').selectOption({ label: 'Swell (swell-envelope.json)' });
  await page.keyboard.press('Enter');
  await expect(page.locator('#run-title')).toHaveText('Window duration of the envelope');
  await page.locator('#run input[name="windowDurationField"]').fill(window);
  const answered = page.waitForResponse((r) => r.url().endsWith('/api/answer'));
  await page.keyboard.press('Enter');
  const answer = await (await answered).json();
  expect(answer.state).toBe('done');
  expect(answer.changed.length).toBe(1);
  await expect(page.locator('#status')).toContainText('ImposeLoudnessCurve: changed in place');
  await expect(page.locator('body')).not.toHaveClass(/busy/);
}

test('in a tab of two documents, undo follows the document edited last and says so before it is pressed', async ({ page, served }) => {
  const A = 'Theme', B = 'Theme_variation';
  await openFromFolder(page, 'swell-envelope.json', 'Open');
  await openFromFolder(page, 'theme.json', 'Open');
  await openFromFolder(page, 'theme-variation.json', 'Add to tab');
  await expect(page.locator('.tab[aria-selected="true"]')).toContainText(`${A} + ${B}`);
  const undo = page.locator('#undo'), redo = page.locator('#redo'), save = page.locator('#save');
  // Nothing edited yet: nothing to undo, nothing to save.
  await expect(undo).toBeDisabled();
  await expect(undo).toHaveText('Undo');
  await expect(save).toBeDisabled();

  // B, then A (the active document, the first of the tab), then B again.
  await imposeOn(page, `${B} (theme-variation.json)`);
  await imposeOn(page, `${A} (theme.json)`);
  await expect(undo).toHaveText(`Undo run ImposeLoudnessCurve in ${A}`);
  await imposeOn(page, `${B} (theme-variation.json)`, '0.5');  // (the same again would change nothing)
  await expect(save).toBeEnabled();  // A, the active one, is modified
  await expect(undo).toHaveText(`Undo run ImposeLoudnessCurve in ${B}`);
  await expect(undo).toHaveAttribute('title', new RegExp(`^Undo run ImposeLoudnessCurve in ${B} \\(Ctrl\\+Z\\): 2 steps of ${B}$`));
  await expect(redo).toBeDisabled();

  const documentNamed = async (name) => (await served.api('documents')).documents.find((d) => d.name === name);
  await undo.click();
  await expect(page.locator('#status')).toContainText(`Undone in ${B}: 1 to undo, 1 to redo`);
  expect((await documentNamed(A)).undo).toBe(1);
  expect((await documentNamed(B)).undo).toBe(1);
  await expect(redo).toHaveText(`Redo run ImposeLoudnessCurve in ${B}`);
  // B still the one edited last with a step to undo; then A.
  await expect(undo).toHaveText(`Undo run ImposeLoudnessCurve in ${B}`);
  await page.keyboard.press('Control+z');
  await expect(page.locator('#status')).toContainText(`Undone in ${B}: 0 to undo, 2 to redo`);
  await expect(undo).toHaveText(`Undo run ImposeLoudnessCurve in ${A}`);
  await undo.click();
  await expect(page.locator('#status')).toContainText(`Undone in ${A}: 0 to undo, 1 to redo`);
  // Back at the texts of their files: nothing to save, nothing to undo; redo takes A's step again.
  expect((await documentNamed(A)).modified).toBe(false);
  expect((await documentNamed(B)).modified).toBe(false);
  await expect(undo).toBeDisabled();
  await expect(save).toBeDisabled();
  await expect(page.locator('.tab[aria-selected="true"]')).not.toContainText('•');
  await expect(redo).toHaveText(`Redo run ImposeLoudnessCurve in ${A}`);
  await redo.click();
  await expect(page.locator('#status')).toContainText(`Redone in ${A}: 1 to undo, 0 to redo`);
  await expect(save).toBeEnabled();
  await expect(redo).toHaveText(`Redo run ImposeLoudnessCurve in ${B}`);
});

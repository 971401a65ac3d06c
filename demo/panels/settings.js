// SPDX-License-Identifier: MIT
// Demo panel: filled in with its feature.
export function main(root, ctx) {}

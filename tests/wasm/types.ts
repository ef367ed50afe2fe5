// The package's declarations (index.d.ts, worker.d.ts) checked against its
// JavaScript, whose types tsc infers from the code and its JSDoc: every
// export declared and nothing else exported, each one assignable to its
// declaration, and the codes a KorvelinError can carry the same set.
import * as declared from 'korvelin';
import * as declaredWorker from 'korvelin/worker';

import implemented from '../../wasm/npm/index.cjs';
import implementedWorker from '../../wasm/npm/worker.cjs';

type Equal<A, B> = (<T>() => T extends A ? 1 : 2) extends <T>() => T extends B ? 1 : 2 ? true : false;
type ValueNames<T> = Extract<keyof T, string>;

const sameExports: Equal<ValueNames<typeof declared>, ValueNames<typeof implemented>> = true;
const sameWorkerExports: Equal<ValueNames<typeof declaredWorker>, ValueNames<typeof implementedWorker>> = true;
const matches: typeof declared = implemented;
const workerMatches: typeof declaredWorker = implementedWorker;

type ImplementedCode = InstanceType<typeof implemented.KorvelinError>['code'];
const sameCodes: Equal<declared.KorvelinCode, ImplementedCode> = true;

// What each class's instances offer, declared and implemented.
type Members<T> = { [K in keyof T]: T[K] };
const packerMembers: Equal<keyof Members<declared.Packer>, keyof Members<InstanceType<typeof implemented.Packer>>> = true;
const errorMembers: Equal<keyof Members<declared.KorvelinError>, keyof Members<InstanceType<typeof implemented.KorvelinError>>> = true;

console.log(sameExports, sameWorkerExports, matches, workerMatches, sameCodes, packerMembers, errorMembers);

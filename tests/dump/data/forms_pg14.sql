--
-- PostgreSQL database dump
--
-- Written for kelpie's tests in the shapes that pg_dump 12 to 14 give for a full dump taken
-- with --clean --if-exists and post-processed by hand: owners of sequences, views and
-- materialized views changed through ALTER TABLE, plpgsql created by the dump, data as COPY
-- blocks, sequence values and large objects, objects of kinds the tree does not hold, and an
-- extension created without a schema under the dump's search path.
--

-- Dumped from database version 14.12
-- Dumped by pg_dump version 14.12

SET statement_timeout = 0;
SET lock_timeout = 0;
SET idle_in_transaction_session_timeout = 0;
SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;
SELECT pg_catalog.set_config('search_path', '', false);
SET check_function_bodies = false;
SET xmloption = content;
SET client_min_messages = warning;
SET row_security = off;

DROP EVENT TRIGGER IF EXISTS audit_ddl;
DROP PUBLICATION IF EXISTS orders_pub;
ALTER TABLE IF EXISTS ONLY shop.orders DROP CONSTRAINT IF EXISTS orders_item_fkey;
ALTER TABLE IF EXISTS ONLY shop.orders DROP CONSTRAINT IF EXISTS orders_pkey;
ALTER TABLE IF EXISTS ONLY shop.item DROP CONSTRAINT IF EXISTS item_pkey;
SELECT pg_catalog.lo_unlink(oid) FROM pg_catalog.pg_largeobject_metadata WHERE oid = '16400';
ALTER TABLE IF EXISTS shop.orders ALTER COLUMN id DROP DEFAULT;
DROP VIEW IF EXISTS shop.cheap;
DROP SEQUENCE IF EXISTS shop.orders_id_seq;
DROP TABLE IF EXISTS shop.orders;
DROP MATERIALIZED VIEW IF EXISTS shop.totals;
DROP TABLE IF EXISTS shop.item;
DROP USER MAPPING IF EXISTS FOR postgres SERVER files;
DROP SERVER IF EXISTS files;
DROP FOREIGN DATA WRAPPER IF EXISTS files_fdw;
DROP FUNCTION IF EXISTS shop.on_ddl();
DROP EXTENSION IF EXISTS plpgsql;
DROP SCHEMA IF EXISTS shop;

--
-- Name: shop; Type: SCHEMA; Schema: -; Owner: postgres
--

CREATE SCHEMA shop;


ALTER SCHEMA shop OWNER TO postgres;

--
-- Name: plpgsql; Type: EXTENSION; Schema: -; Owner: -
--

CREATE EXTENSION IF NOT EXISTS plpgsql WITH SCHEMA pg_catalog;


--
-- Name: EXTENSION plpgsql; Type: COMMENT; Schema: -; Owner: 
--

COMMENT ON EXTENSION plpgsql IS 'PL/pgSQL procedural language';


-- Added by hand after the dump was taken.
SET search_path = shop, public;
CREATE EXTENSION IF NOT EXISTS hstore;
SELECT pg_catalog.set_config('search_path', '', false);

--
-- Name: on_ddl(); Type: FUNCTION; Schema: shop; Owner: postgres
--

CREATE FUNCTION shop.on_ddl() RETURNS event_trigger
    LANGUAGE plpgsql
    AS $$begin end$$;


ALTER FUNCTION shop.on_ddl() OWNER TO postgres;

--
-- Name: files_fdw; Type: FOREIGN DATA WRAPPER; Schema: -; Owner: postgres
--

CREATE FOREIGN DATA WRAPPER files_fdw;


ALTER FOREIGN DATA WRAPPER files_fdw OWNER TO postgres;

--
-- Name: files; Type: SERVER; Schema: -; Owner: postgres
--

CREATE SERVER files FOREIGN DATA WRAPPER files_fdw OPTIONS (
    host 'files.invalid'
);


ALTER SERVER files OWNER TO postgres;

--
-- Name: USER MAPPING postgres SERVER files; Type: USER MAPPING; Schema: -; Owner: postgres
--

CREATE USER MAPPING FOR postgres SERVER files OPTIONS (
    password 'kt-fixture-secret',
    "user" 'reader'
);


SET default_tablespace = '';

SET default_table_access_method = heap;

--
-- Name: item; Type: TABLE; Schema: shop; Owner: postgres
--

CREATE TABLE shop.item (
    id integer NOT NULL,
    name text NOT NULL,
    price numeric(10,2) DEFAULT 0 NOT NULL
);


ALTER TABLE shop.item OWNER TO postgres;

--
-- Name: item_id_seq; Type: SEQUENCE; Schema: shop; Owner: postgres
--

ALTER TABLE shop.item ALTER COLUMN id ADD GENERATED ALWAYS AS IDENTITY (
    SEQUENCE NAME shop.item_id_seq
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1
);


--
-- Name: totals; Type: MATERIALIZED VIEW; Schema: shop; Owner: postgres
--

CREATE MATERIALIZED VIEW shop.totals AS
 SELECT count(*) AS n
   FROM shop.item
  WITH NO DATA;


ALTER TABLE shop.totals OWNER TO postgres;

--
-- Name: orders; Type: TABLE; Schema: shop; Owner: postgres
--

CREATE TABLE shop.orders (
    id integer NOT NULL,
    item integer,
    note text
);


ALTER TABLE shop.orders OWNER TO postgres;

--
-- Name: orders_id_seq; Type: SEQUENCE; Schema: shop; Owner: postgres
--

CREATE SEQUENCE shop.orders_id_seq
    AS integer
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1;


ALTER TABLE shop.orders_id_seq OWNER TO postgres;

--
-- Name: orders_id_seq; Type: SEQUENCE OWNED BY; Schema: shop; Owner: postgres
--

ALTER SEQUENCE shop.orders_id_seq OWNED BY shop.orders.id;


--
-- Name: cheap; Type: VIEW; Schema: shop; Owner: postgres
--

CREATE VIEW shop.cheap AS
 SELECT item.id,
    item.name
   FROM shop.item
  WHERE (item.price < (10)::numeric);


ALTER TABLE shop.cheap OWNER TO postgres;

--
-- Name: orders id; Type: DEFAULT; Schema: shop; Owner: postgres
--

ALTER TABLE ONLY shop.orders ALTER COLUMN id SET DEFAULT nextval('shop.orders_id_seq'::regclass);


--
-- Name: 16400; Type: BLOB; Schema: -; Owner: postgres
--

SELECT pg_catalog.lo_create('16400');


ALTER LARGE OBJECT 16400 OWNER TO postgres;

--
-- Data for Name: item; Type: TABLE DATA; Schema: shop; Owner: postgres
--

COPY shop.item (id, name, price) FROM stdin;
1	pen; blue	2.50
2	it's "ink"	12.00
\.


--
-- Data for Name: orders; Type: TABLE DATA; Schema: shop; Owner: postgres
--

COPY shop.orders (id, item, note) FROM stdin;
1	1	ALTER TABLE shop.item OWNER TO nobody;
2	2	\N
\.


--
-- Data for Name: BLOBS; Type: BLOBS; Schema: -; Owner: 
--

BEGIN;

SELECT pg_catalog.lo_open('16400', 131072);
SELECT pg_catalog.lowrite(0, '\x6b656c706965');
SELECT pg_catalog.lo_close(0);

COMMIT;

--
-- Name: item_id_seq; Type: SEQUENCE SET; Schema: shop; Owner: postgres
--

SELECT pg_catalog.setval('shop.item_id_seq', 2, true);


--
-- Name: orders_id_seq; Type: SEQUENCE SET; Schema: shop; Owner: postgres
--

SELECT pg_catalog.setval('shop.orders_id_seq', 2, true);


--
-- Name: item item_pkey; Type: CONSTRAINT; Schema: shop; Owner: postgres
--

ALTER TABLE ONLY shop.item
    ADD CONSTRAINT item_pkey PRIMARY KEY (id);


--
-- Name: orders orders_pkey; Type: CONSTRAINT; Schema: shop; Owner: postgres
--

ALTER TABLE ONLY shop.orders
    ADD CONSTRAINT orders_pkey PRIMARY KEY (id);


--
-- Name: orders orders_item_fkey; Type: FK CONSTRAINT; Schema: shop; Owner: postgres
--

ALTER TABLE ONLY shop.orders
    ADD CONSTRAINT orders_item_fkey FOREIGN KEY (item) REFERENCES shop.item(id);


--
-- Name: orders_pub; Type: PUBLICATION; Schema: -; Owner: postgres
--

CREATE PUBLICATION orders_pub WITH (publish = 'insert, update, delete, truncate');


ALTER PUBLICATION orders_pub OWNER TO postgres;

--
-- Name: orders_pub orders; Type: PUBLICATION TABLE; Schema: shop; Owner: 
--

ALTER PUBLICATION orders_pub ADD TABLE ONLY shop.orders;


--
-- Name: SERVER files; Type: ACL; Schema: -; Owner: postgres
--

GRANT ALL ON FOREIGN SERVER files TO PUBLIC;


--
-- Name: audit_ddl; Type: EVENT TRIGGER; Schema: -; Owner: postgres
--

CREATE EVENT TRIGGER audit_ddl ON ddl_command_end
   EXECUTE FUNCTION shop.on_ddl();


ALTER EVENT TRIGGER audit_ddl OWNER TO postgres;

--
-- Name: totals; Type: MATERIALIZED VIEW DATA; Schema: shop; Owner: postgres
--

REFRESH MATERIALIZED VIEW shop.totals;


--
-- PostgreSQL database dump complete
--

